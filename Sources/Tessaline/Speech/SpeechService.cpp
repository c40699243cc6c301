// The speech service: its construction over the engines and the phase
// machine of its input and output; the phase machine's sides of capture and
// recognition are in the files beside it, the microphone, the recognisers,
// answers and previews in their own classes.

#include "Tessaline/Speech/SpeechService.h"

#include "Tessaline/Speech/SpeechServiceSupport.h"

#include "Platform/SpeechRecognizer.h"
#include "Tessaline/Speech/ParakeetSupport.h"
#include "Tessaline/Core/Logging.h"

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcSpeechService, "SpeechService")


SpeechService::SpeechService(const SpeechEngines &engines, QObject *parent) : SpeechService(engines, false, false, parent)
{
}

SpeechService::SpeechService(const SpeechEngines &engines, bool localDictation, bool accurateFinal, QObject *parent)
    : QObject(parent), m_engines(engines), m_inputLevels(new AudioLevelMonitor(engines.clock, this)),
      m_outputLevels(new AudioLevelMonitor(engines.clock, this)), m_localDictation(localDictation),
      m_accurateFinal(accurateFinal),
      m_capture(std::make_unique<DictationCapture>(engines.microphone ? engines.microphone() : nullptr, localDictation,
                                                   *m_inputLevels,
                                                   [this](std::uint64_t token) { return isCurrent(token); })),
      m_recognition(std::make_unique<DictationRecognition>(engines.clock, engines.contextualStrings))
{
    connect(m_capture.get(), &DictationCapture::voiceHeard, this, [this] { setHeardVoiceActivity(true); });
    connect(m_recognition.get(), &DictationRecognition::segmentResult, this, &SpeechService::handleSegmentResult);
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
    m_answers = std::make_unique<SpokenAnswerPlayback>(m_engines.clock, m_engines.speaking, *m_outputLevels);
    m_previews = std::make_unique<VoicePreviewPlayback>(m_engines.clock, m_engines.speaking.output);
    connect(m_answers.get(), &SpokenAnswerPlayback::opened, this,
            [this] { moveOutput(SpeechOutputPhase::pending, "reply queued"); });
    connect(m_answers.get(), &SpokenAnswerPlayback::audioStarted, this,
            [this] { moveOutput(SpeechOutputPhase::speaking, "reply audio started"); });
    connect(m_answers.get(), &SpokenAnswerPlayback::ended, this,
            [this] { moveOutput(SpeechOutputPhase::idle, "reply ended"); });
}

SpeechService::~SpeechService()
{
    ++m_activationGeneration;
    cancelStopTask();
    m_silenceTask.cancel();
    // The desktop recogniser's task is cancelled, the on-device session let go.
    m_recognition.reset();
    // Answers and previews end without a word: nothing is recorded, and a
    // waiting preview gives up while the service is still whole.
    m_answers.reset();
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
    // How much was heard, never what: the words are the user's.
    qCDebug(lcSpeechService).noquote()
        << QStringLiteral("partial transcript: %1 words").arg(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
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

// Speaking.

void SpeechService::beginStreamingResponse(const SpeechBackend &backend)
{
    m_answers->begin(backend);
}

void SpeechService::appendStreamingResponse(const QString &text)
{
    m_answers->append(text);
}

void SpeechService::finishStreamingResponse()
{
    m_answers->finish();
}

void SpeechService::speak(const QString &text, const std::optional<SpeechBackend> &backend)
{
    m_answers->speak(text, backend);
}

void SpeechService::stopSpeaking()
{
    m_answers->stop();
}

QCoro::Task<bool> SpeechService::previewVoice(TTSVoice voice, SpeechBackend backend)
{
    return m_previews->play(voice, std::move(backend));
}

void SpeechService::stopPreview()
{
    m_previews->stop();
}

void SpeechService::cancelStopTask()
{
    if (m_stopTask)
        m_stopTask->cancelled->store(true);
    m_stopTask.reset();
}

} // namespace Tessaline
