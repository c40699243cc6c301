// The speech service's recognition: the on-device recogniser's sessions, the
// desktop's recogniser and its segments, and the hand-over of the final
// result.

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

using namespace SpeechServiceSupport;

namespace {

// The C ("POSIX") locale speaks for no language: it counts as en_US.
QLocale speechLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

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

} // namespace Tessaline
