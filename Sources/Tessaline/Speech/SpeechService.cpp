// The speech service: its construction over the engines and the phase
// machine of its input and output; capture, recognition and playback are
// in the files beside it.

#include "Tessaline/Speech/SpeechService.h"

#include "Tessaline/Speech/SpeechServiceSupport.h"

#include "Platform/PrivacyAccess.h"
#include "Platform/SpeechRecognizer.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Speech/OrderedSpeechAudioQueue.h"
#include "Tessaline/Speech/ParakeetSession.h"
#include "Tessaline/Speech/ParakeetSupport.h"
#include "Tessaline/Speech/SpeechAudioCapture.h"
#include "Tessaline/Speech/SpeechPCMDownload.h"
#include "Tessaline/Speech/StreamingPCMPlayer.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QCollator>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcSpeechService, "SpeechService")


namespace {

// Stands for the microphone where an owner was given none.
class NoMicrophone final : public SpeechCaptureDriver
{
public:
    SpeechCaptureResult start(SpeechCaptureTap) override
    {
        return SpeechCaptureResult::failed(QStringLiteral("No audio input component"));
    }
    void stop() override {}
};

std::shared_ptr<SpeechCaptureDriver> microphoneOf(const SpeechEngines &engines)
{
    std::shared_ptr<SpeechCaptureDriver> driver = engines.microphone ? engines.microphone() : nullptr;
    return driver ? driver : std::make_shared<NoMicrophone>();
}

} // namespace

SpeechService::SpeechService(const SpeechEngines &engines, QObject *parent) : SpeechService(engines, false, false, parent)
{
}

SpeechService::SpeechService(const SpeechEngines &engines, bool localDictation, bool accurateFinal, QObject *parent)
    : QObject(parent), m_engines(engines), m_inputLevels(new AudioLevelMonitor(engines.clock, this)),
      m_outputLevels(new AudioLevelMonitor(engines.clock, this)), m_localDictation(localDictation),
      m_accurateFinal(accurateFinal),
      m_audioCapture(std::make_unique<SpeechAudioCapture>(microphoneOf(engines)))
{
    // Voice needs a recogniser for the user's language: the on-device one
    // when it serves it, else the desktop's.
    if (ParakeetSupport::supports(locale())) {
        setVoiceAvailable(true);
    } else {
        const auto recognizer = makeRecognizer();
        setVoiceAvailable(recognizer && recognizer->isAvailable());
    }
    // Every instance warms the shared streaming recogniser up.
    [[maybe_unused]] auto warming = m_engines.streaming.warmUp();
    m_streamingPlayer = makePlayer();
}

SpeechService::~SpeechService()
{
    ++m_activationGeneration;
    cancelStopTask();
    m_silenceTask.cancel();
    if (m_recognitionTask)
        m_recognitionTask->cancel();
    if (m_parakeetSession)
        [[maybe_unused]] auto cancelling = cancelOnDevice(std::exchange(m_parakeetSession, nullptr));
    // Answers and previews end without a word: nothing is recorded, and a
    // waiting preview gives up while the service is still whole.
    ++m_streamingGeneration;
    clearResponseQueue();
    stopPreview();
}

QLocale SpeechService::locale() const
{
    return m_engines.locale ? m_engines.locale() : QLocale::system();
}

// Phases.

void SpeechService::moveInput(SpeechInputState to, const char *reason)
{
    const SpeechInputState from = m_inputPhase;
    if (from == to)
        return;
    if (SpeechInputState::allows(from, to))
        qCDebug(lcSpeechService).noquote()
            << QStringLiteral("input %1 → %2 (%3)").arg(from.description(), to.description(), QString::fromLatin1(reason));
    else
        TESSALINE_LOG_FAULT(lcSpeechService, "illegal input transition %1 → %2 (%3)", from.description(),
                            to.description(), QString::fromLatin1(reason));
    m_inputPhase = to;
    Q_EMIT inputPhaseChanged();
}

void SpeechService::moveOutput(SpeechOutputPhase to, const char *reason)
{
    const SpeechOutputPhase from = m_outputPhase;
    if (from == to)
        return;
    qCDebug(lcSpeechService).noquote()
        << QStringLiteral("output %1 → %2 (%3)").arg(description(from), description(to), QString::fromLatin1(reason));
    m_outputPhase = to;
    if (to == SpeechOutputPhase::idle)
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

void SpeechService::setRecognitionBackend(const QString &backend)
{
    if (m_recognitionBackend == backend)
        return;
    m_recognitionBackend = backend;
    Q_EMIT recognitionBackendChanged();
}

void SpeechService::setVoiceAvailable(bool available)
{
    if (m_voiceAvailable == available)
        return;
    m_voiceAvailable = available;
    Q_EMIT voiceAvailabilityChanged();
}

void SpeechService::stopIdleSwell()
{
    m_inputLevels->stopIdleSwell();
}

void SpeechService::cancelStopTask()
{
    if (m_stopTask)
        m_stopTask->cancelled->store(true);
    m_stopTask.reset();
}

} // namespace Tessaline
