#include "Tessaline/Speech/SpeechPhases.h"

namespace Tessaline {

QString SpeechInputState::description() const
{
    switch (phase) {
    case SpeechInputPhase::idle: return QStringLiteral("idle");
    case SpeechInputPhase::activating: return QStringLiteral("activating");
    case SpeechInputPhase::listening: return QStringLiteral("listening");
    case SpeechInputPhase::handingOver:
        return finalArrived ? QStringLiteral("handingOver(final)") : QStringLiteral("handingOver");
    }
    return {};
}

bool SpeechInputState::allows(SpeechInputState from, SpeechInputState to)
{
    if (to.phase == SpeechInputPhase::idle || to.phase == SpeechInputPhase::activating)
        return true;
    if (to.phase == SpeechInputPhase::listening)
        return from.phase == SpeechInputPhase::activating || from.phase == SpeechInputPhase::listening;
    // To one of the two hand-over values.
    switch (from.phase) {
    case SpeechInputPhase::idle: return !to.finalArrived;
    case SpeechInputPhase::handingOver: return to.finalArrived || !from.finalArrived;
    case SpeechInputPhase::activating:
    case SpeechInputPhase::listening: return false;
    }
    return false;
}

QString description(SpeechOutputPhase phase)
{
    switch (phase) {
    case SpeechOutputPhase::idle: return QStringLiteral("idle");
    case SpeechOutputPhase::pending: return QStringLiteral("pending");
    case SpeechOutputPhase::speaking: return QStringLiteral("speaking");
    }
    return {};
}

} // namespace Tessaline
