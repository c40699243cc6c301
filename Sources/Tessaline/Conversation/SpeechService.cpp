#include "Tessaline/Conversation/SpeechService.h"

namespace Tessaline {

SpeechService::SpeechService(Clock &clock, QObject *parent)
    : QObject(parent), m_inputLevels(new AudioLevelMonitor(clock, this)),
      m_outputLevels(new AudioLevelMonitor(clock, this))
{
}

SpeechService::~SpeechService() = default;

void SpeechService::setInputPhase(SpeechInputPhase phase, bool finalArrived)
{
    finalArrived = phase == SpeechInputPhase::handingOver && finalArrived;
    if (m_inputPhase == phase && m_finalArrived == finalArrived)
        return;
    m_inputPhase = phase;
    m_finalArrived = finalArrived;
    Q_EMIT inputPhaseChanged();
}

void SpeechService::setOutputPhase(SpeechOutputPhase phase)
{
    if (m_outputPhase == phase)
        return;
    m_outputPhase = phase;
    if (phase == SpeechOutputPhase::idle)
        m_outputLevels->reset();
    Q_EMIT outputPhaseChanged();
}

void SpeechService::stopSpeaking()
{
    setOutputPhase(SpeechOutputPhase::idle);
}

} // namespace Tessaline
