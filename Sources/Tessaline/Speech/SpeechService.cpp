#include "Tessaline/Speech/SpeechService.h"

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

// The C ("POSIX") locale speaks for no language: it counts as en_US.
QLocale speechLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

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

// Runs `work` on the main thread, from any thread.
template<typename Work>
void onMainThread(Work work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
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

// Starting.

void SpeechService::startDictation(bool autoStopOnSilence, bool holdToTalk, FinalHandler onFinal, ErrorHandler onError)
{
    stopSpeaking();
    m_finalHandler = std::move(onFinal);
    m_errorHandler = onError;
    m_holdMode = holdToTalk;
    m_autoStopOnSilence = autoStopOnSilence && !holdToTalk;
    m_transcriptAccumulator = {};
    m_lastTranscriptUpdate.reset();
    m_segmentCount = 0;
    setHeardVoiceActivity(false);
    m_consecutiveVoiceFrames = 0;
    m_adaptiveActivity = {};
    // Results of an earlier dictation's segments are stale from here on.
    ++m_currentGeneration;
    const std::uint64_t token = ++m_activationGeneration;
    moveInput(SpeechInputPhase::activating, "press");
    [[maybe_unused]] auto activation = activate(token, std::move(onError));
}

QCoro::Task<void> SpeechService::activate(std::uint64_t token, ErrorHandler onError)
{
    const QPointer<SpeechService> self(this);
    const std::optional<QString> microphoneRefusal = co_await authorizeMicrophone(m_engines.privacy);
    if (!self)
        co_return;
    if (microphoneRefusal) {
        if (isCurrent(token)) {
            moveInput(SpeechInputPhase::idle, "microphone not authorized");
            if (onError)
                onError(*microphoneRefusal);
        }
        co_return;
    }
    if (!isCurrent(token))
        co_return;

    if (m_localDictation) {
        if (!m_engines.localDictation.isReady || !m_engines.localDictation.isReady()) {
            if (m_engines.localDictation.prepare)
                m_engines.localDictation.prepare();
            const QString message = m_engines.localDictation.message ? m_engines.localDictation.message() : QString();
            moveInput(SpeechInputPhase::idle, "local dictation not ready");
            if (onError)
                onError(message);
            co_return;
        }
        m_tdtFinal = true;
    } else {
        m_tdtFinal = m_accurateFinal && m_engines.localDictation.isReady && m_engines.localDictation.isReady();
        if (!ParakeetSupport::supports(locale())) {
            co_await startPlatformRecognition(token, std::move(onError), false);
            co_return;
        }
    }

    // The on-device recogniser. Its callbacks come from the runtime's
    // thread; each carries this dictation's token to the main thread.
    auto onPartial = [self, token](const QString &text) {
        onMainThread([self, token, text] {
            if (!self || !self->isCurrent(token) || self->inputPhase() != SpeechInputPhase::listening)
                return;
            const QString trimmed = text.trimmed();
            if (trimmed.isEmpty())
                return;
            self->setPartialTranscript(trimmed);
            self->setHeardVoiceActivity(true);
            self->scheduleSilenceAutoStop();
        });
    };
    auto onEndOfUtterance = [self, token](const QString &text) {
        onMainThread([self, token, text] {
            if (!self || !self->isCurrent(token) || self->inputPhase() != SpeechInputPhase::listening
                || !self->m_autoStopOnSilence || self->m_holdMode)
                return;
            const QString trimmed = text.trimmed();
            if (!trimmed.isEmpty())
                self->setPartialTranscript(trimmed);
            self->stopDictation(true);
        });
    };
    auto onFailure = [self, token](const QString &message) {
        onMainThread([self, token, message] {
            if (!self || !self->isCurrent(token) || !self->m_parakeetSession)
                return;
            if (self->m_errorHandler)
                self->m_errorHandler(message);
            self->stopDictation(false);
        });
    };
    std::shared_ptr<ParakeetSession> session = co_await m_engines.streaming.beginSessionIfReady(
        m_tdtFinal, std::move(onPartial), std::move(onEndOfUtterance), std::move(onFailure));
    if (!self) {
        if (session)
            co_await cancelOnDevice(std::move(session));
        co_return;
    }
    if (session) {
        if (isCurrent(token))
            co_await beginParakeetAudio(std::move(session), 0);
        else
            co_await cancelOnDevice(std::move(session));
        co_return;
    }
    // No session: acted on whether or not the dictation is still current.
    if (m_localDictation) {
        moveInput(SpeechInputPhase::idle, "local session unavailable");
        if (onError)
            onError(localSessionUnavailable);
        co_return;
    }
    co_await startPlatformRecognition(token, std::move(onError), true);
}

QCoro::Task<std::optional<QString>> SpeechService::authorizeMicrophone(Platform::PrivacyAccess &privacy)
{
    using Status = Platform::PrivacyAccess::Status;
    switch (privacy.status(Platform::PrivacyAccess::Kind::microphone)) {
    case Status::granted: co_return std::nullopt;
    case Status::restricted:
    case Status::denied: co_return microphoneOff;
    case Status::notDetermined: {
        const bool granted = co_await privacy.request(Platform::PrivacyAccess::Kind::microphone);
        co_return granted ? std::nullopt : std::optional<QString>(microphoneDenied);
    }
    case Status::writeOnly: break;
    }
    co_return microphoneUnavailable;
}

QCoro::Task<std::optional<QString>> SpeechService::authorizeAppleSpeech(Platform::PrivacyAccess &privacy)
{
    using Status = Platform::PrivacyAccess::Status;
    switch (privacy.status(Platform::PrivacyAccess::Kind::speech)) {
    case Status::granted: co_return std::nullopt;
    case Status::notDetermined: {
        const bool granted = co_await privacy.request(Platform::PrivacyAccess::Kind::speech);
        co_return granted ? std::nullopt : std::optional<QString>(speechDenied);
    }
    default: break;
    }
    co_return speechOff;
}

// The level meter and the voice test.

double SpeechService::meterLevel(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    float sum = 0;
    for (const float sample : samples)
        sum += sample * sample;
    const float rms = std::max(std::sqrt(sum / float(samples.size())), FLT_MIN);
    const float decibels = 20 * std::log10(rms);
    return std::clamp(double((decibels + 50) / 42), 0.0, 1.0);
}

std::function<void(double)> SpeechService::levelCallback(std::uint64_t token)
{
    const QPointer<SpeechService> self(this);
    return [self, token](double level) {
        onMainThread([self, token, level] {
            if (!self || !self->isCurrent(token))
                return;
            self->m_inputLevels->push(level);
            self->observeVoiceActivity(level);
        });
    };
}

void SpeechService::observeVoiceActivity(double level)
{
    if (m_heardVoiceActivity)
        return;
    if (m_localDictation) {
        if (m_adaptiveActivity.observe(level * 42 - 50))
            setHeardVoiceActivity(true);
        return;
    }
    if (level < voiceLevel) {
        m_consecutiveVoiceFrames = 0;
        return;
    }
    if (++m_consecutiveVoiceFrames >= voiceFramesNeeded)
        setHeardVoiceActivity(true);
}

void SpeechService::scheduleSilenceAutoStop()
{
    if (!m_autoStopOnSilence)
        return;
    m_silenceTask.cancel();
    m_silenceTask = m_engines.clock.schedule(silenceAutoStopDelay, this, [this] {
        if (inputPhase() == SpeechInputPhase::listening)
            stopDictation(true);
    });
}

// The on-device recogniser.

QCoro::Task<void> SpeechService::beginParakeetAudio(std::shared_ptr<ParakeetSession> session, int routeRetry)
{
    const QPointer<SpeechService> self(this);
    const std::uint64_t token = m_activationGeneration;
    m_parakeetSession = session;
    setRecognitionBackend(m_tdtFinal ? QStringLiteral("parakeet_tdt") : QStringLiteral("parakeet"));
    stopIdleSwell();
    setPartialTranscript({});
    // The tap runs on the capture thread: it only hands the buffer on and
    // posts its level.
    SpeechCaptureTap tap = [session, level = levelCallback(token)](const SpeechAudioChunk &chunk) {
        session->append(chunk);
        level(meterLevel(chunk.samples));
    };
    const SpeechCaptureResult result = co_await m_audioCapture->start(std::move(tap));
    if (!self || !isCurrent(token))
        co_return;
    switch (result.kind) {
    case SpeechCaptureResult::Kind::started: moveInput(SpeechInputPhase::listening, "parakeet capture started"); break;
    case SpeechCaptureResult::Kind::routeUnavailable: retryParakeetAfterAudioRouteSettles(session, routeRetry); break;
    case SpeechCaptureResult::Kind::cancelled: break;
    case SpeechCaptureResult::Kind::failed:
        moveInput(SpeechInputPhase::idle, "parakeet capture failed");
        m_parakeetSession.reset();
        [[maybe_unused]] auto cancelling = cancelOnDevice(session);
        if (m_errorHandler)
            m_errorHandler(couldNotStartMicrophone(result.message));
        break;
    }
}

void SpeechService::retryParakeetAfterAudioRouteSettles(std::shared_ptr<ParakeetSession> session, int attempt)
{
    if (attempt > routeRetryLimit) {
        moveInput(SpeechInputPhase::idle, "parakeet route never settled");
        m_parakeetSession.reset();
        [[maybe_unused]] auto cancelling = cancelOnDevice(session);
        if (m_errorHandler)
            m_errorHandler(routeNeverSettled);
        return;
    }
    const std::uint64_t token = m_activationGeneration;
    moveInput(SpeechInputPhase::activating, "parakeet route retry");
    m_engines.clock.schedule(routeRetryDelay, this, [this, token, session, attempt] {
        if (!isCurrent(token) || inputPhase() == SpeechInputPhase::listening || m_parakeetSession != session)
            return;
        [[maybe_unused]] auto capturing = beginParakeetAudio(session, attempt + 1);
    });
}

QCoro::Task<void> SpeechService::finishOnDevice(std::shared_ptr<ParakeetSession> session, QString partial,
                                                FinalHandler finalHandler, ErrorHandler errorHandler,
                                                std::shared_ptr<std::atomic<bool>> cancelled, bool localDictation)
{
    const std::expected<QString, ParakeetError> text = co_await session->finish(cancelled);
    if (text) {
        if (cancelled->load() || !finalHandler)
            co_return;
        // A conversation or a voice falls back on what it showed live.
        finalHandler(!localDictation && text->isEmpty() ? partial : *text);
        co_return;
    }
    if (text.error().kind == ParakeetError::Kind::cancelled || text.error().kind == ParakeetError::Kind::superseded
        || cancelled->load())
        co_return;
    if (errorHandler)
        errorHandler(text.error().message);
    if (!localDictation && finalHandler)
        finalHandler(partial);
}

QCoro::Task<void> SpeechService::cancelOnDevice(std::shared_ptr<ParakeetSession> session)
{
    co_await session->cancel();
}

// Stopping.

void SpeechService::stopDictation(bool deliverPartial)
{
    const bool wasLive = deliverPartial && m_finalHandler
                         && (inputPhase() == SpeechInputPhase::listening || m_parakeetSession || m_recognitionTask);
    ++m_activationGeneration;
    moveInput(SpeechInputPhase::idle, "stop");
    m_silenceTask.cancel();
    cancelStopTask();
    FinalHandler finalHandler = std::exchange(m_finalHandler, {});
    const ErrorHandler errorHandler = m_errorHandler;
    std::shared_ptr<ParakeetSession> session = std::exchange(m_parakeetSession, nullptr);
    m_audioCapture->stop();
    clearRequest();
    m_holdMode = false;
    if (wasLive)
        m_inputLevels->startIdleSwell();
    else
        stopIdleSwell();

    if (session) {
        if (m_recognitionTask) {
            m_recognitionTask->cancel();
            m_recognitionTask.reset();
        }
        m_stopTask.emplace();
        if (deliverPartial) {
            // The stop's task begins once the stop has returned, so that its
            // text never reaches the caller from inside the stop, and a
            // second stop can still give it up.
            onMainThread([session = std::move(session), partial = m_partialTranscript,
                          finalHandler = std::move(finalHandler), errorHandler, cancelled = m_stopTask->cancelled,
                          localDictation = m_localDictation] {
                [[maybe_unused]] auto finishing =
                    finishOnDevice(session, partial, finalHandler, errorHandler, cancelled, localDictation);
            });
        } else {
            [[maybe_unused]] auto cancelling = cancelOnDevice(std::move(session));
        }
        return;
    }

    // The desktop's recogniser, or nothing started yet.
    if (!deliverPartial) {
        if (m_recognitionTask) {
            m_recognitionTask->cancel();
            m_recognitionTask.reset();
        }
        // A late result of the cancelled segment must not act on the next
        // dictation.
        ++m_currentGeneration;
        return;
    }
    std::shared_ptr<Platform::SpeechRecognitionTask> remembered = m_recognitionTask;
    moveInput(SpeechInputState::handingOver(false), "release, awaiting trailing results");
    m_stopTask.emplace();
    // Like the on-device delivery, the hand-over begins once the stop has
    // returned: a last result that came meanwhile ends it at once.
    onMainThread([self = QPointer<SpeechService>(this), remembered = std::move(remembered),
                  finalHandler = std::move(finalHandler), cancelled = m_stopTask->cancelled] {
        if (!self) {
            if (remembered)
                remembered->cancel();
            return;
        }
        [[maybe_unused]] auto handing = self->handOver(remembered, finalHandler, cancelled);
    });
}

void SpeechService::clearRequest()
{
    if (m_request)
        m_request->endAudio();
    m_request.reset();
    const std::lock_guard lock(m_requestBox->lock);
    m_requestBox->request.reset();
}

QCoro::Task<void> SpeechService::handOver(std::shared_ptr<Platform::SpeechRecognitionTask> remembered,
                                          FinalHandler finalHandler, std::shared_ptr<std::atomic<bool>> cancelled)
{
    const QPointer<SpeechService> self(this);
    if (!cancelled->load())
        co_await awaitTrailingResults(cancelled);
    if (!self || cancelled->load()) {
        if (remembered)
            remembered->cancel();
        co_return;
    }
    const QString text = m_partialTranscript;
    if (remembered)
        remembered->cancel();
    if (inputPhase() == SpeechInputPhase::handingOver)
        moveInput(SpeechInputPhase::idle, "handover delivered");
    if (m_recognitionTask == remembered)
        m_recognitionTask.reset();
    // The stopped dictation's segment is over: nothing it still reports
    // may act on the next dictation.
    ++m_currentGeneration;
    if (m_stopTask && m_stopTask->cancelled == cancelled)
        m_stopTask.reset();
    if (finalHandler)
        finalHandler(text);
}

QCoro::Task<void> SpeechService::awaitTrailingResults(std::shared_ptr<std::atomic<bool>> cancelled)
{
    const QPointer<SpeechService> self(this);
    Clock &clock = m_engines.clock;
    const Duration deadline = clock.continuousNow() + trailingResultsLimit;
    QString lastText = m_partialTranscript;
    Duration lastChange = clock.continuousNow();
    for (;;) {
        if (m_inputPhase == SpeechInputState::handingOver(true))
            co_return;
        co_await clock.sleep(trailingResultsPoll, this);
        if (!self || cancelled->load())
            co_return;
        const QString text = m_partialTranscript;
        const Duration now = clock.continuousNow();
        if (text == lastText) {
            if (!text.isEmpty() && now - lastChange >= trailingResultsStable)
                co_return;
        } else {
            lastText = text;
            lastChange = now;
        }
        if (now >= deadline)
            co_return;
    }
}

// The desktop's recogniser.

std::shared_ptr<Platform::SpeechRecognizer> SpeechService::makeRecognizer() const
{
    return makeRecognizer(m_engines.recognition, locale());
}

std::shared_ptr<Platform::SpeechRecognizer> SpeechService::makeRecognizer(Platform::SpeechRecognition &recognition,
                                                                          const QLocale &preferred)
{
    const std::optional<QLocale> chosen = preferredSpeechLocale(recognition.supportedLocales(), preferred);
    if (!chosen)
        return nullptr;
    return recognition.recognizer(*chosen);
}

std::optional<QLocale> SpeechService::preferredSpeechLocale(QList<QLocale> supported, const QLocale &preferred)
{
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(supported.begin(), supported.end(), [&collator](const QLocale &a, const QLocale &b) {
        return collator.compare(a.name(), b.name()) < 0;
    });
    const QLocale wanted = speechLocale(preferred);
    for (const QLocale &locale : supported)
        if (speechLocale(locale).name().compare(wanted.name(), Qt::CaseInsensitive) == 0)
            return locale;
    if (wanted.language() != QLocale::AnyLanguage)
        for (const QLocale &locale : supported)
            if (speechLocale(locale).language() == wanted.language())
                return locale;
    for (const QLocale &locale : supported)
        if (speechLocale(locale).name() == QLatin1String("en_US"))
            return locale;
    if (supported.isEmpty())
        return std::nullopt;
    return supported.first();
}

QCoro::Task<void> SpeechService::startPlatformRecognition(std::uint64_t token, ErrorHandler onError,
                                                          bool reportUnconditionally)
{
    const QPointer<SpeechService> self(this);
    std::shared_ptr<Platform::SpeechRecognizer> recognizer = makeRecognizer();
    if (!recognizer || !recognizer->isAvailable()) {
        if (reportUnconditionally || isCurrent(token)) {
            moveInput(SpeechInputPhase::idle, "no recognizer");
            if (onError)
                onError(noRecognizer);
        }
        co_return;
    }
    const std::optional<QString> speechRefusal = co_await authorizeAppleSpeech(m_engines.privacy);
    if (!self)
        co_return;
    if (speechRefusal) {
        if (isCurrent(token)) {
            moveInput(SpeechInputPhase::idle, "speech recognition not authorized");
            if (onError)
                onError(*speechRefusal);
        }
        co_return;
    }
    if (isCurrent(token))
        co_await beginAudio(std::move(recognizer), 0);
}

QCoro::Task<void> SpeechService::beginAudio(std::shared_ptr<Platform::SpeechRecognizer> recognizer, int routeRetry)
{
    const QPointer<SpeechService> self(this);
    const std::uint64_t token = m_activationGeneration;
    setRecognitionBackend(QStringLiteral("apple"));
    stopIdleSwell();
    setPartialTranscript({});
    m_segmentDeliver = [self](std::int64_t segment, std::optional<QString> text, bool isFinal, bool hadError) {
        onMainThread([self, segment, text = std::move(text), isFinal, hadError] {
            if (self)
                self->handleSegmentResult(segment, text, isFinal, hadError);
        });
    };
    // The tap runs on the capture thread: it touches only the request box,
    // under its lock, besides posting its level.
    SpeechCaptureTap tap = [box = m_requestBox, level = levelCallback(token)](const SpeechAudioChunk &chunk) {
        {
            const std::lock_guard lock(box->lock);
            if (box->request)
                box->request->append(chunk.samples, chunk.time.sampleRate);
        }
        level(meterLevel(chunk.samples));
    };
    m_segmentRecognizer = recognizer;
    const SpeechCaptureResult result = co_await m_audioCapture->start(std::move(tap));
    if (!self || !isCurrent(token))
        co_return;
    switch (result.kind) {
    case SpeechCaptureResult::Kind::started:
        moveInput(SpeechInputPhase::listening, "apple capture started");
        startSegment();
        break;
    case SpeechCaptureResult::Kind::routeUnavailable:
        clearRequest();
        retryAfterAudioRouteSettles(std::move(recognizer), routeRetry);
        break;
    case SpeechCaptureResult::Kind::cancelled: break;
    case SpeechCaptureResult::Kind::failed:
        moveInput(SpeechInputPhase::idle, "apple capture failed");
        clearRequest();
        if (m_errorHandler)
            m_errorHandler(couldNotStartMicrophone(result.message));
        break;
    }
}

void SpeechService::retryAfterAudioRouteSettles(std::shared_ptr<Platform::SpeechRecognizer> recognizer, int attempt)
{
    if (attempt > routeRetryLimit) {
        moveInput(SpeechInputPhase::idle, "apple route never settled");
        if (m_errorHandler)
            m_errorHandler(routeNeverSettled);
        return;
    }
    const std::uint64_t token = m_activationGeneration;
    moveInput(SpeechInputPhase::activating, "apple route retry");
    m_engines.clock.schedule(routeRetryDelay, this, [this, token, recognizer, attempt] {
        if (!isCurrent(token) || inputPhase() == SpeechInputPhase::listening)
            return;
        [[maybe_unused]] auto capturing = beginAudio(recognizer, attempt + 1);
    });
}

void SpeechService::startSegment()
{
    if (!m_segmentRecognizer || !m_segmentDeliver)
        return;
    ++m_segmentCount;
    const std::int64_t segment = ++m_currentGeneration;
    if (m_request)
        m_request->endAudio();
    auto request = std::make_shared<Platform::SpeechAudioBufferRequest>();
    request->shouldReportPartialResults = true;
    request->requiresOnDeviceRecognition = m_segmentRecognizer->supportsOnDeviceRecognition();
    request->taskHint = Platform::SpeechRecognitionTaskHint::dictation;
    if (m_engines.contextualStrings)
        request->contextualStrings = m_engines.contextualStrings();
    m_request = request;
    {
        const std::lock_guard lock(m_requestBox->lock);
        m_requestBox->request = request;
    }
    // The previous segment's task is let go, not cancelled: it finishes
    // with what it has.
    m_recognitionTask = m_segmentRecognizer->recognitionTask(
        request, [deliver = m_segmentDeliver, segment](std::optional<Platform::SpeechRecognitionResult> result,
                                                       bool hadError) {
            if (result)
                deliver(segment, result->formattedText, result->isFinal, hadError);
            else
                deliver(segment, std::nullopt, false, hadError);
        });
}

void SpeechService::handleSegmentResult(std::int64_t segment, std::optional<QString> text, bool isFinal,
                                        bool hadError)
{
    if (segment != m_currentGeneration)
        return;
    const QString received = text ? text->trimmed() : QString();
    if (!received.isEmpty()) {
        if (isFinal || hadError) {
            setPartialTranscript(m_transcriptAccumulator.commitCurrent(received));
        } else {
            bool afterPause = false;
            if (received != m_transcriptAccumulator.current) {
                const Duration now = m_engines.clock.continuousNow();
                afterPause = m_lastTranscriptUpdate && now - *m_lastTranscriptUpdate >= transcriptPause;
                m_lastTranscriptUpdate = now;
            }
            setPartialTranscript(m_transcriptAccumulator.updateCurrent(received, afterPause));
        }
        setHeardVoiceActivity(true);
    }

    if (inputPhase() == SpeechInputPhase::handingOver) {
        if (isFinal || hadError)
            moveInput(SpeechInputState::handingOver(true), "recognizer finished during handover");
        return;
    }
    if (!isFinal && !hadError) {
        if (!received.isEmpty())
            scheduleSilenceAutoStop();
        return;
    }
    if (inputPhase() == SpeechInputPhase::listening && m_holdMode) {
        setPartialTranscript(m_transcriptAccumulator.commitCurrent());
        if (m_segmentCount < segmentLimit) {
            startSegment();
            return;
        }
    }
    const QString accumulated = m_transcriptAccumulator.text();
    FinalHandler finalHandler = m_finalHandler;
    stopDictation(false);
    if (isFinal && !accumulated.isEmpty() && finalHandler)
        finalHandler(accumulated);
}

// Spoken answers.

namespace {

QByteArray speechRequestBody(const QString &text, const QString &voice)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("voice"), voice}})
        .toJson(QJsonDocument::Compact);
}

HttpRequest speechRequest(const QUrl &address, const QString &token, const QByteArray &body, Duration timeout,
                          bool streamed)
{
    HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
    if (streamed)
        request.headers.append(std::pair<QByteArray, QByteArray>("Accept", "audio/l16"));
    request.body = body;
    request.timeout = timeout;
    return request;
}

// The whole text of a sample-rate header as a number; none when it is
// absent or not a number.
std::optional<double> previewSampleRate(const QByteArray &header)
{
    if (header.isEmpty())
        return std::nullopt;
    double value = 0;
    const char *end = header.constData() + header.size();
    const auto [last, error] = std::from_chars(header.constData(), end, value);
    if (error != std::errc() || last != end)
        return std::nullopt;
    return value;
}

bool isPlayableRate(double rate)
{
    return std::isfinite(rate) && rate == std::floor(rate) && rate >= Platform::PlaybackFormat::lowestRate
        && rate <= Platform::PlaybackFormat::highestRate;
}

// The synthesis of one phrase: the token, then the streamed request.
QCoro::Task<std::expected<std::unique_ptr<SpeechAudioStream>, TransportError>>
synthesizePhrase(SpeechBackend backend, QString voice, QString phrase)
{
    if (!backend.accessToken || !backend.streamAddress)
        co_return std::unexpected(TransportError{TransportError::badURL, QStringLiteral("No speech backend.")});
    const std::optional<QString> token = co_await backend.accessToken();
    if (!token)
        co_return std::unexpected(
            TransportError{TransportError::userAuthenticationRequired, QStringLiteral("No access token.")});
    if (!backend.http)
        co_return std::unexpected(TransportError{TransportError::cancelled, QStringLiteral("The session is gone.")});
    const HttpRequest request = speechRequest(backend.streamAddress(), *token, speechRequestBody(phrase, voice),
                                              SpeechService::phraseTimeout, true);
    co_return std::unique_ptr<SpeechAudioStream>(SpeechPCMDownload::open(*backend.http, request));
}

} // namespace

StreamingPCMPlayer *SpeechService::makePlayer()
{
    return new StreamingPCMPlayer(m_engines.speaking.output, this);
}

QString SpeechService::selectedTTSVoice() const
{
    if (Preferences *defaults = m_engines.speaking.defaults) {
        const std::optional<QString> stored = defaults->stringValue(DefaultsKey::ttsVoice);
        if (stored && TTSVoices::fromRawValue(*stored))
            return *stored;
    }
    return TTSVoices::rawValue(TTSVoice::coral);
}

void SpeechService::beginStreamingResponse(const SpeechBackend &backend)
{
    stopSpeaking();
    // A fresh player for every answer; the old one may still be on the
    // stack of its own callback.
    m_streamingPlayer->deleteLater();
    m_streamingPlayer = makePlayer();
    m_responseInputActive = true;
    moveOutput(SpeechOutputPhase::pending, "reply queued");
    m_playbackOperation = QUuid::createUuid();
    m_playbackProvider = speechProvider;

    const std::uint64_t generation = m_streamingGeneration;
    const QString voice = selectedTTSVoice();
    const QPointer<SpeechService> self(this);
    const auto current = [self, generation] { return self && self->m_streamingGeneration == generation; };
    OrderedSpeechAudioQueue::Handlers handlers;
    handlers.synthesize = [backend, voice](QString phrase) { return synthesizePhrase(backend, voice, std::move(phrase)); };
    handlers.consume = [self, current, generation](const QByteArray &block) {
        if (!current())
            return;
        self->m_responsePCM += block;
        self->scheduleResponsePCM(generation, false);
    };
    handlers.segmentComplete = [self, current, generation] {
        // A short first phrase starts playing as soon as its download ends.
        if (current())
            self->scheduleResponsePCM(generation, true);
    };
    handlers.complete = [self, current, generation] {
        if (!current())
            return;
        self->scheduleResponsePCM(generation, true);
        if (!current())
            return;
        if (self->m_responsePCMStarted)
            self->m_streamingPlayer->finishScheduling();
        else
            self->finishedSpeaking(QStringLiteral("complete"));
        if (current())
            self->clearResponseQueue();
    };
    handlers.fail = [self, current, generation] {
        if (!current())
            return;
        self->clearResponseQueue();
        self->m_responseSpeechFailed = true;
        // What was received still plays.
        self->scheduleResponsePCM(generation, true);
        if (!current())
            return;
        if (self->m_responsePCMStarted)
            self->m_streamingPlayer->finishScheduling();
        else
            self->finishedSpeaking(QStringLiteral("failed"));
    };
    m_responseSpeechQueue = new OrderedSpeechAudioQueue(std::move(handlers), this);
}

void SpeechService::clearResponseQueue()
{
    if (!m_responseSpeechQueue)
        return;
    // The queue may be calling from inside itself.
    OrderedSpeechAudioQueue *queue = std::exchange(m_responseSpeechQueue, nullptr);
    queue->cancel();
    queue->deleteLater();
}

void SpeechService::scheduleResponsePCM(std::uint64_t generation, bool final)
{
    if (!m_responsePCMStarted) {
        if (m_responsePCM.size() < playbackStartBytes) {
            if (!final || m_responsePCM.size() < 2)
                return;
        }
        m_responsePCMStarted = true;
        const QPointer<SpeechService> self(this);
        const bool started = m_streamingPlayer->start(speechSampleRate, 1.0f, [self, generation] {
            if (self && self->m_streamingGeneration == generation)
                self->finishedSpeaking(self->m_responseSpeechFailed ? QStringLiteral("failed")
                                                                    : QStringLiteral("complete"));
        });
        if (!started) {
            // A player that cannot play ends the answer as failed, so the
            // speaking phase never sticks.
            playerFailed();
            return;
        }
        moveOutput(SpeechOutputPhase::speaking, "reply audio started");
        trackPlaybackStarted(speechProvider);
        startLevelPolling();
    }
    // Whole samples only; an odd last byte waits for the next block.
    const qsizetype whole = m_responsePCM.size() & ~qsizetype(1);
    if (whole > 0) {
        m_streamingPlayer->schedule(QByteArrayView(m_responsePCM).first(whole));
        m_responsePCM.remove(0, whole);
    }
}

void SpeechService::playerFailed()
{
    TESSALINE_LOG_ERROR(lcSpeechService, "the answer's player could not start; the answer ends");
    finishPlaybackAnalytics(QStringLiteral("failed"));
    stopSpeaking();
}

void SpeechService::appendStreamingResponse(const QString &text)
{
    if (!m_responseInputActive)
        return;
    if (!m_playbackRequestedAt)
        m_playbackRequestedAt = m_engines.clock.continuousNow();
    for (const QString &phrase : m_responseTextBuffer.append(text))
        enqueueResponsePhrase(phrase);
    if (!m_responseOpeningStarted && m_responseInputActive) {
        // Once per answer, 0.25 s after its first text: the opening phrase
        // goes out early when four words are there.
        m_responseOpeningStarted = true;
        m_responseOpeningTask = m_engines.clock.schedule(
            openingDelay,
            [this] {
                if (!m_responseInputActive)
                    return;
                if (const std::optional<QString> opening = m_responseTextBuffer.flushOpening())
                    enqueueResponsePhrase(*opening);
            },
            this);
    }
}

void SpeechService::enqueueResponsePhrase(const QString &phrase)
{
    if (m_responseSpeechFailed || !m_responseSpeechQueue || m_responseSpeechQueue->isStopped()
        || m_responseSpeechQueue->isInputFinished() || phrase.isEmpty())
        return;
    qCDebug(lcSpeechService) << "phrase of" << phrase.size() << "characters queued";
    m_responseSpeechQueue->append(phrase);
}

void SpeechService::finishStreamingResponse()
{
    if (!m_responseInputActive)
        return;
    m_responseOpeningTask.cancel();
    m_responseOpeningStarted = false;
    if (const std::optional<QString> last = m_responseTextBuffer.finish())
        enqueueResponsePhrase(*last);
    m_responseInputActive = false;
    if (m_responseSpeechQueue && !m_responseSpeechQueue->isStopped())
        m_responseSpeechQueue->finishInput();
}

void SpeechService::speak(const QString &text, const std::optional<SpeechBackend> &backend)
{
    const QString trimmed = ResponseSpeechTextBuffer::trimmed(text);
    if (trimmed.isEmpty())
        return;
    if (!backend) {
        stopSpeaking();
        return;
    }
    beginStreamingResponse(*backend);
    m_playbackRequestedAt = m_engines.clock.continuousNow();
    if (Characters::count(trimmed) > wholeTextLimit)
        appendStreamingResponse(trimmed);
    else
        enqueueResponsePhrase(trimmed);
    finishStreamingResponse();
}

void SpeechService::stopSpeaking()
{
    finishPlaybackAnalytics(QStringLiteral("cancelled"));
    ++m_streamingGeneration;
    m_responseInputActive = false;
    m_responseOpeningTask.cancel();
    m_responseOpeningStarted = false;
    clearResponseQueue();
    m_responseTextBuffer = {};
    m_responsePCM.clear();
    m_responsePCMStarted = false;
    m_responseSpeechFailed = false;
    m_streamingPlayer->stop();
    finishedSpeaking(QStringLiteral("complete"));
}

void SpeechService::finishedSpeaking(const QString &outcome)
{
    moveOutput(SpeechOutputPhase::idle, "reply ended");
    finishPlaybackAnalytics(outcome);
    m_levelTask.cancel();
    m_outputLevels->reset();
}

void SpeechService::trackPlaybackStarted(const QString &provider)
{
    if (!m_playbackOperation || m_playbackStarted)
        return;
    m_playbackStarted = true;
    m_playbackProvider = provider;
    const double latency =
        m_playbackRequestedAt
            ? std::chrono::duration<double, std::milli>(m_engines.clock.continuousNow() - *m_playbackRequestedAt).count()
            : 0.0;
    if (ProductAnalytics *analytics = m_engines.speaking.analytics)
        analytics->track(AnalyticsEvent::speechPlaybackResult,
                         {{AnalyticsField::operation, AnalyticsValue::id(*m_playbackOperation)},
                          {AnalyticsField::provider, AnalyticsValue::category(provider)},
                          {AnalyticsField::outcome, AnalyticsValue::category(QStringLiteral("started"))},
                          {AnalyticsField::latency, AnalyticsValue::number(latency)}});
}

void SpeechService::finishPlaybackAnalytics(const QString &outcome)
{
    if (!m_playbackOperation)
        return;
    if (ProductAnalytics *analytics = m_engines.speaking.analytics)
        analytics->track(AnalyticsEvent::speechPlaybackResult,
                         {{AnalyticsField::operation, AnalyticsValue::id(*m_playbackOperation)},
                          {AnalyticsField::provider, AnalyticsValue::category(m_playbackProvider)},
                          {AnalyticsField::outcome, AnalyticsValue::category(outcome)}});
    m_playbackOperation.reset();
    m_playbackRequestedAt.reset();
    m_playbackStarted = false;
}

void SpeechService::startLevelPolling()
{
    m_levelTask.cancel();
    pollLevel();
}

void SpeechService::pollLevel()
{
    m_outputLevels->push(m_streamingPlayer->outputLevel());
    m_levelTask = m_engines.clock.schedule(levelPollInterval, [this] { pollLevel(); }, this);
}

// Voice previews.

QCoro::Task<bool> SpeechService::previewVoice(TTSVoice voice, SpeechBackend backend)
{
    const QPointer<SpeechService> self(this);
    stopPreview();
    const QString voiceName = TTSVoices::rawValue(voice);
    const StreamAttempt attempt = co_await streamCloudSpeech(self, previewSentence, voiceName, backend);
    if (!self)
        co_return false;
    if (attempt.started)
        co_return true;
    // Stopped, or a newer preview began: no fallback.
    if (self->m_previewStreamingGeneration != attempt.generation)
        co_return false;
    const std::uint64_t generation = attempt.generation;

    if (!backend.accessToken || !backend.sampleAddress)
        co_return false;
    const std::optional<QString> token = co_await backend.accessToken();
    if (!self || !token || !backend.http)
        co_return false;
    HttpRequest request = speechRequest(backend.sampleAddress(), *token, speechRequestBody(previewSentence, voiceName),
                                        previewSampleTimeout, false);
    const auto response = co_await backend.http->send(std::move(request));
    if (!self)
        co_return false;
    if (!response || response->status != 200 || response->body.isEmpty()) {
        qCInfo(lcSpeechService) << "the preview's sample could not be fetched";
        co_return false;
    }
    if (self->m_previewStreamingGeneration != generation)
        co_return false;

    // The file player recognises the container from the bytes. It is the
    // preview's from now on, so that a stop while it loads ends it. The
    // wait below ends when it has loaded, when it fails (also without a
    // change of status), when it is stopped, or after the load limit.
    auto *player = new QMediaPlayer(self);
    auto *audio = new QAudioOutput(player);
    player->setAudioOutput(audio);
    auto *file = new QBuffer(player);
    file->setData(response->body);
    file->open(QIODevice::ReadOnly);
    const auto wake = [player] { Q_EMIT player->mediaStatusChanged(player->mediaStatus()); };
    connect(player, &QMediaPlayer::errorOccurred, player, wake);
    auto gaveUp = std::make_shared<bool>(false);
    ScheduledWork limit = self->m_engines.clock.schedule(
        previewLoadLimit,
        [gaveUp, wake] {
            *gaveUp = true;
            wake();
        },
        player);
    self->m_previewPlayer = player;
    // The address only names the sample (and gives its kind).
    player->setSourceDevice(file, QUrl(QStringLiteral("preview.wav")));
    const QPointer<QMediaPlayer> guarded(player);
    const auto loading = [&guarded, &gaveUp, &self, generation] {
        return guarded && !*gaveUp && self && self->m_previewStreamingGeneration == generation
            && (guarded->mediaStatus() == QMediaPlayer::LoadingMedia || guarded->mediaStatus() == QMediaPlayer::NoMedia)
            && guarded->error() == QMediaPlayer::NoError;
    };
    while (loading())
        co_await qCoro(guarded.data(), &QMediaPlayer::mediaStatusChanged);
    limit.cancel();
    if (!self || !guarded)
        co_return false;
    const QMediaPlayer::MediaStatus status = player->mediaStatus();
    if (*gaveUp || player->error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia
        || status == QMediaPlayer::NoMedia || self->m_previewStreamingGeneration != generation) {
        qCInfo(lcSpeechService) << "the preview's sample cannot be played:" << status << player->errorString();
        if (self->m_previewPlayer == player)
            self->m_previewPlayer = nullptr;
        player->deleteLater();
        co_return false;
    }
    player->setPlaybackRate(1.0);
    player->play();
    co_return true;
}

void SpeechService::stopPreview()
{
    ++m_previewStreamingGeneration;
    if (HttpStream *request = m_previewStreamingRequest.data()) {
        m_previewStreamingRequest = nullptr;
        request->cancel();
    }
    if (m_previewStreamingPlayer)
        m_previewStreamingPlayer->stop();
    if (QObject *player = m_previewPlayer.data()) {
        m_previewPlayer = nullptr;
        if (auto *media = qobject_cast<QMediaPlayer *>(player)) {
            media->stop();
            // A preview still waiting for the sample to load gives up.
            Q_EMIT media->mediaStatusChanged(media->mediaStatus());
        }
        player->deleteLater();
    }
}

QCoro::Task<SpeechService::StreamAttempt> SpeechService::streamCloudSpeech(QPointer<SpeechService> self, QString text,
                                                                            QString voiceName, SpeechBackend backend)
{
    StreamAttempt attempt{false, self ? self->m_previewStreamingGeneration : 0};
    if (!backend.accessToken || !backend.streamAddress)
        co_return attempt;
    const std::optional<QString> token = co_await backend.accessToken();
    if (!self || !token || !backend.http)
        co_return attempt;
    const HttpRequest request = speechRequest(backend.streamAddress(), *token, speechRequestBody(text, voiceName),
                                              previewStreamTimeout, true);
    const QPointer<StreamingPCMPlayer> player(self->makePlayer());
    attempt.generation = ++self->m_previewStreamingGeneration;
    if (HttpStream *previous = self->m_previewStreamingRequest.data()) {
        self->m_previewStreamingRequest = nullptr;
        previous->cancel();
    }
    if (StreamingPCMPlayer *previous = self->m_previewStreamingPlayer.data()) {
        previous->stop();
        previous->deleteLater();
    }
    self->m_previewStreamingPlayer = player;

    const std::unique_ptr<HttpStream> stream = backend.http->open(request);
    self->m_previewStreamingRequest = stream.get();
    // Whether playback started; the end of the attempt, once.
    bool started = false;
    const auto finish = [&self, &attempt, &started]() -> StreamAttempt {
        if (self && self->m_previewStreamingGeneration == attempt.generation)
            self->m_previewStreamingRequest = nullptr;
        else
            started = false;
        attempt.started = started;
        return attempt;
    };

    // Every way out lets the stream go, which abandons the request.
    const auto head = co_await stream->head();
    if (!self || !head || head->status != 200)
        co_return finish();
    double sampleRate = speechSampleRate;
    if (const std::optional<double> announced = previewSampleRate(head->header(SpeechPCMDownload::sampleRateHeader))) {
        // A rate that is a number but no whole rate from 8,000 to 192,000
        // cannot be played (a zero rate would make every chunk empty): the
        // streamed attempt ends without sound.
        if (!isPlayableRate(*announced)) {
            qCInfo(lcSpeechService) << "the preview's sample rate" << *announced << "cannot be played";
            co_return finish();
        }
        sampleRate = *announced;
    }
    const auto startAmount = qsizetype(sampleRate * 2 * 0.35);
    const qsizetype chunk = qsizetype(sampleRate * 2 * 0.1) & ~qsizetype(1);
    QByteArray buffer;
    const auto startPlayback = [&player, sampleRate]() {
        return player && player->start(sampleRate, 1.0f, nullptr);
    };

    for (;;) {
        const auto block = co_await stream->next();
        if (!self || !player) {
            co_return finish();
        }
        if (!block) {
            // What was scheduled plays to its end.
            if (started)
                player->finishScheduling();
            co_return finish();
        }
        if (block->isEmpty()) {
            if (!buffer.isEmpty()) {
                // A sample shorter than 0.35 s still plays.
                if (!started)
                    started = startPlayback();
                if (started) {
                    const qsizetype whole = buffer.size() & ~qsizetype(1);
                    if (whole > 0)
                        player->schedule(QByteArrayView(buffer).first(whole));
                }
            }
            if (started)
                player->finishScheduling();
            co_return finish();
        }
        buffer += *block;
        if (!started && buffer.size() >= startAmount) {
            started = startPlayback();
            // A player that cannot play counts as not started.
            if (!started)
                co_return finish();
        }
        while (started && buffer.size() >= chunk) {
            player->schedule(QByteArrayView(buffer).first(chunk));
            buffer.remove(0, chunk);
        }
    }
}

} // namespace Tessaline
