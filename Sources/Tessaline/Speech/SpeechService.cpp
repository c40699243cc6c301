#include "Tessaline/Speech/SpeechService.h"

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

void SpeechService::setPartialTranscript(const QString &text)
{
    if (m_partialTranscript == text)
        return;
    m_partialTranscript = text;
    Q_EMIT partialTranscriptChanged();
}

void SpeechService::setHeardVoiceActivity(bool heard)
{
    if (m_heardVoiceActivity == heard)
        return;
    m_heardVoiceActivity = heard;
    Q_EMIT heardVoiceActivityChanged();
}

void SpeechService::startDictation(bool autoStopOnSilence, bool holdToTalk, FinalHandler onFinal, ErrorHandler onError)
{
    stopSpeaking();
    m_onFinal = std::move(onFinal);
    m_onError = std::move(onError);
    m_holdToTalk = holdToTalk;
    m_autoStopOnSilence = autoStopOnSilence && !holdToTalk;
    setPartialTranscript({});
    setHeardVoiceActivity(false);
    setInputPhase(SpeechInputPhase::activating);
}

void SpeechService::endDictation()
{
    m_holdToTalk = false;
    m_autoStopOnSilence = false;
    setInputPhase(SpeechInputPhase::idle);
}

void SpeechService::stopDictation(bool deliverPartial)
{
    FinalHandler onFinal = std::exchange(m_onFinal, {});
    m_onError = {};
    endDictation();
    if (deliverPartial && onFinal)
        onFinal(m_partialTranscript);
}

void SpeechService::failDictation(const QString &message)
{
    ErrorHandler onError = std::exchange(m_onError, {});
    m_onFinal = {};
    endDictation();
    if (onError)
        onError(message);
}

void SpeechService::beginStreamingResponse(AuthStore &auth)
{
    Q_UNUSED(auth);
    stopSpeaking();
    m_replyActive = true;
    setOutputPhase(SpeechOutputPhase::pending);
}

void SpeechService::appendStreamingResponse(const QString &text)
{
    if (!m_replyActive || m_replyFinished)
        return;
    m_replyText += text;
}

void SpeechService::finishStreamingResponse()
{
    if (!m_replyActive)
        return;
    m_replyFinished = true;
    // Nothing plays yet: the reply ends as soon as its input is complete.
    setOutputPhase(SpeechOutputPhase::idle);
}

void SpeechService::speak(const QString &text, AuthStore &auth)
{
    beginStreamingResponse(auth);
    appendStreamingResponse(text);
    finishStreamingResponse();
}

void SpeechService::stopSpeaking()
{
    m_replyActive = false;
    m_replyFinished = false;
    m_replyText.clear();
    setOutputPhase(SpeechOutputPhase::idle);
}

} // namespace Tessaline
