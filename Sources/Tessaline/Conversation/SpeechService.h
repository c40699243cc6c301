#pragma once

#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

class Clock;

namespace Speech {
Q_NAMESPACE
QML_NAMED_ELEMENT(SpeechPhases)

// Where a speech service stands with its microphone. `handingOver` carries
// whether the final transcript has arrived (SpeechService::finalArrived()).
enum class SpeechInputPhase { idle, activating, listening, handingOver };
Q_ENUM_NS(SpeechInputPhase)

// Where it stands with spoken output: `speaking` while audio of an answer
// or a card plays.
enum class SpeechOutputPhase { idle, pending, speaking };
Q_ENUM_NS(SpeechOutputPhase)

} // namespace Speech

using Speech::SpeechInputPhase;
using Speech::SpeechOutputPhase;

// The speech engine of one user of the voice: its input phase with the
// microphone's levels, its output phase with the spoken output's levels.
// Each service owns its two level monitors for its whole life. Main thread
// only.
//
// The recogniser and the speech stream drive the phases; until they are in
// place the phases move only through their setters.
class SpeechService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Speech services are created by their owners.")
    Q_PROPERTY(Tessaline::Speech::SpeechInputPhase inputPhase READ inputPhase NOTIFY inputPhaseChanged)
    Q_PROPERTY(bool finalArrived READ finalArrived NOTIFY inputPhaseChanged)
    Q_PROPERTY(Tessaline::Speech::SpeechOutputPhase outputPhase READ outputPhase NOTIFY outputPhaseChanged)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *inputLevels READ inputLevels CONSTANT)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *outputLevels READ outputLevels CONSTANT)
public:
    explicit SpeechService(Clock &clock, QObject *parent = nullptr);
    ~SpeechService() override;

    [[nodiscard]] SpeechInputPhase inputPhase() const { return m_inputPhase; }
    // Only meaningful while handing over.
    [[nodiscard]] bool finalArrived() const { return m_finalArrived; }
    void setInputPhase(SpeechInputPhase phase, bool finalArrived = false);
    // Activating or listening: the microphone is, or is about to be, open.
    [[nodiscard]] bool isListeningOrActivating() const
    {
        return m_inputPhase == SpeechInputPhase::activating || m_inputPhase == SpeechInputPhase::listening;
    }

    [[nodiscard]] SpeechOutputPhase outputPhase() const { return m_outputPhase; }
    void setOutputPhase(SpeechOutputPhase phase);

    [[nodiscard]] AudioLevelMonitor *inputLevels() const { return m_inputLevels; }
    [[nodiscard]] AudioLevelMonitor *outputLevels() const { return m_outputLevels; }

    // Stops spoken replies at once; safe when nothing is spoken.
    Q_INVOKABLE void stopSpeaking();

Q_SIGNALS:
    void inputPhaseChanged();
    void outputPhaseChanged();

private:
    SpeechInputPhase m_inputPhase = SpeechInputPhase::idle;
    bool m_finalArrived = false;
    SpeechOutputPhase m_outputPhase = SpeechOutputPhase::idle;
    AudioLevelMonitor *m_inputLevels;
    AudioLevelMonitor *m_outputLevels;
};

} // namespace Tessaline
