// The speech service's synthesis and playback: spoken answers streamed phrase
// by phrase into the player, single utterances, voice previews.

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
