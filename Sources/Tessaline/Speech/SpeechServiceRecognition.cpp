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

// The on-device recogniser.

QCoro::Task<void> SpeechService::beginParakeetAudio(std::shared_ptr<ParakeetSession> session, int routeRetry)
{
    const QPointer<SpeechService> self(this);
    const std::uint64_t token = m_activationGeneration;
    m_recognition->setSession(session);
    setRecognitionBackend(m_tdtFinal ? QStringLiteral("parakeet_tdt") : QStringLiteral("parakeet"));
    stopIdleSwell();
    setPartialTranscript({});
    // The session takes the chunks on the capture thread. The tap and the
    // start are named, not temporaries of the co_await: GCC 12 destroys
    // those twice, and the session would lose a reference too many.
    SpeechCaptureTap audio = [session](const SpeechAudioChunk &chunk) { session->append(chunk); };
    QCoro::Task<SpeechCaptureResult> starting = m_capture->start(std::move(audio), token);
    const SpeechCaptureResult result = co_await starting;
    if (!self || !isCurrent(token))
        co_return;
    switch (result.kind) {
    case SpeechCaptureResult::Kind::started: moveInput(SpeechInputPhase::listening, "parakeet capture started"); break;
    case SpeechCaptureResult::Kind::routeUnavailable: retryParakeetAfterAudioRouteSettles(session, routeRetry); break;
    case SpeechCaptureResult::Kind::cancelled: break;
    case SpeechCaptureResult::Kind::failed:
        moveInput(SpeechInputPhase::idle, "parakeet capture failed");
        m_recognition->setSession(nullptr);
        [[maybe_unused]] auto cancelling = DictationRecognition::cancelSession(session);
        if (m_errorHandler)
            m_errorHandler(couldNotStartMicrophone(result.message));
        break;
    }
}

void SpeechService::retryParakeetAfterAudioRouteSettles(std::shared_ptr<ParakeetSession> session, int attempt)
{
    if (attempt > routeRetryLimit) {
        moveInput(SpeechInputPhase::idle, "parakeet route never settled");
        m_recognition->setSession(nullptr);
        [[maybe_unused]] auto cancelling = DictationRecognition::cancelSession(session);
        if (m_errorHandler)
            m_errorHandler(routeNeverSettled);
        return;
    }
    const std::uint64_t token = m_activationGeneration;
    moveInput(SpeechInputPhase::activating, "parakeet route retry");
    m_engines.clock.schedule(routeRetryDelay, this, [this, token, session, attempt] {
        if (!isCurrent(token) || inputPhase() == SpeechInputPhase::listening || m_recognition->session() != session)
            return;
        [[maybe_unused]] auto capturing = beginParakeetAudio(session, attempt + 1);
    });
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
    m_recognition->releaseTask(remembered);
    // The stopped dictation's segment is over: nothing it still reports
    // may act on the next dictation.
    m_recognition->invalidateSegments();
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
    return DictationRecognition::makeRecognizer(recognition, preferred);
}

std::optional<QLocale> SpeechService::preferredSpeechLocale(QList<QLocale> supported, const QLocale &preferred)
{
    return DictationRecognition::preferredSpeechLocale(std::move(supported), preferred);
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
    m_recognition->useRecognizer(recognizer);
    // The segment's request takes the chunks on the capture thread, under
    // its lock. Named, as above.
    QCoro::Task<SpeechCaptureResult> starting = m_capture->start(m_recognition->audioSink(), token);
    const SpeechCaptureResult result = co_await starting;
    if (!self || !isCurrent(token))
        co_return;
    switch (result.kind) {
    case SpeechCaptureResult::Kind::started:
        moveInput(SpeechInputPhase::listening, "apple capture started");
        m_recognition->startSegment();
        break;
    case SpeechCaptureResult::Kind::routeUnavailable:
        m_recognition->clearRequest();
        retryAfterAudioRouteSettles(std::move(recognizer), routeRetry);
        break;
    case SpeechCaptureResult::Kind::cancelled: break;
    case SpeechCaptureResult::Kind::failed:
        moveInput(SpeechInputPhase::idle, "apple capture failed");
        m_recognition->clearRequest();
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

void SpeechService::handleSegmentResult(const std::optional<QString> &transcript, bool isFinal, bool hadError)
{
    if (transcript) {
        setPartialTranscript(*transcript);
        setHeardVoiceActivity(true);
    }

    if (inputPhase() == SpeechInputPhase::handingOver) {
        if (isFinal || hadError)
            moveInput(SpeechInputState::handingOver(true), "recognizer finished during handover");
        return;
    }
    if (!isFinal && !hadError) {
        if (transcript)
            scheduleSilenceAutoStop();
        return;
    }
    if (inputPhase() == SpeechInputPhase::listening && m_holdMode) {
        setPartialTranscript(m_recognition->commitCurrent());
        if (m_recognition->startNextSegment())
            return;
    }
    const QString accumulated = m_recognition->text();
    FinalHandler finalHandler = m_finalHandler;
    stopDictation(false);
    if (isFinal && !accumulated.isEmpty() && finalHandler)
        finalHandler(accumulated);
}

} // namespace Tessaline
