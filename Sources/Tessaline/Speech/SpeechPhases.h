#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

namespace Speech {
Q_NAMESPACE
QML_NAMED_ELEMENT(SpeechPhases)

// Where a speech service stands with its microphone. `handingOver` carries
// whether the recogniser's last result has arrived
// (SpeechService::finalArrived()).
enum class SpeechInputPhase { idle, activating, listening, handingOver };
Q_ENUM_NS(SpeechInputPhase)

// Where it stands with spoken output: `speaking` while audio of an answer
// or a card plays.
enum class SpeechOutputPhase { idle, pending, speaking };
Q_ENUM_NS(SpeechOutputPhase)

} // namespace Speech

using Speech::SpeechInputPhase;
using Speech::SpeechOutputPhase;

// One value of the input phase: the case and, while handing over, whether
// the recogniser's last result has arrived (false for every other case).
struct SpeechInputState
{
    SpeechInputPhase phase = SpeechInputPhase::idle;
    bool finalArrived = false;

    constexpr SpeechInputState() = default;
    // A case without the hand-over's flag; `handingOver` is handingOver(false).
    constexpr SpeechInputState(SpeechInputPhase value) : phase(value) {}
    [[nodiscard]] static constexpr SpeechInputState handingOver(bool finalArrived)
    {
        SpeechInputState state(SpeechInputPhase::handingOver);
        state.finalArrived = finalArrived;
        return state;
    }

    // "idle", "activating", "listening", "handingOver", "handingOver(final)".
    [[nodiscard]] QString description() const;
    // Whether the move is an expected one. Any phase may go to idle or
    // activating; listening is entered from activating only; the hand-over
    // starts from idle and may learn of its final result, never unlearn it.
    [[nodiscard]] static bool allows(SpeechInputState from, SpeechInputState to);

    friend constexpr bool operator==(SpeechInputState a, SpeechInputState b)
    {
        return a.phase == b.phase && (a.phase != SpeechInputPhase::handingOver || a.finalArrived == b.finalArrived);
    }
};

// "idle", "pending", "speaking".
[[nodiscard]] QString description(SpeechOutputPhase phase);

} // namespace Tessaline
