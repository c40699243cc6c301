#include "Tessaline/Speech/SpokenAnswerPlayback.h"

#include "Tessaline/Speech/SpeechServiceSupport.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Speech/OrderedSpeechAudioQueue.h"
#include "Tessaline/Speech/SpeechPCMDownload.h"
#include "Tessaline/Speech/StreamingPCMPlayer.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"

#include <QPointer>

namespace Tessaline {

namespace {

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
    const HttpRequest request = SpeechBackend::request(backend.streamAddress(), *token, phrase, voice,
                                                       SpokenAnswerPlayback::phraseTimeout, true);
    co_return std::unique_ptr<SpeechAudioStream>(SpeechPCMDownload::open(*backend.http, request));
}

} // namespace

SpokenAnswerPlayback::SpokenAnswerPlayback(Clock &clock, const SpeechEngines::Speaking &speaking,
                                           AudioLevelMonitor &levels, QObject *parent)
    : QObject(parent), m_clock(clock), m_speaking(speaking), m_levels(levels)
{
    m_player = makePlayer();
}

SpokenAnswerPlayback::~SpokenAnswerPlayback()
{
    ++m_generation;
    clearQueue();
}

StreamingPCMPlayer *SpokenAnswerPlayback::makePlayer()
{
    return new StreamingPCMPlayer(m_speaking.output, this);
}

QString SpokenAnswerPlayback::selectedVoice() const
{
    if (Preferences *defaults = m_speaking.defaults) {
        const std::optional<QString> stored = defaults->stringValue(DefaultsKey::ttsVoice);
        if (stored && TTSVoices::fromRawValue(*stored))
            return *stored;
    }
    return TTSVoices::rawValue(TTSVoice::coral);
}

void SpokenAnswerPlayback::begin(const SpeechBackend &backend)
{
    stop();
    // A fresh player for every answer; the old one may still be on the
    // stack of its own callback.
    m_player->deleteLater();
    m_player = makePlayer();
    m_inputActive = true;
    Q_EMIT opened();
    m_operation = QUuid::createUuid();
    m_provider = provider;

    const std::uint64_t generation = m_generation;
    const QString voice = selectedVoice();
    const QPointer<SpokenAnswerPlayback> self(this);
    const auto current = [self, generation] { return self && self->m_generation == generation; };
    OrderedSpeechAudioQueue::Handlers handlers;
    handlers.synthesize = [backend, voice](QString phrase) { return synthesizePhrase(backend, voice, std::move(phrase)); };
    handlers.consume = [self, current, generation](const QByteArray &block) {
        if (!current())
            return;
        self->m_pcm += block;
        self->schedulePCM(generation, false);
    };
    handlers.segmentComplete = [self, current, generation] {
        // A short first phrase starts playing as soon as its download ends.
        if (current())
            self->schedulePCM(generation, true);
    };
    handlers.complete = [self, current] {
        if (!current())
            return;
        self->audioFinished(QStringLiteral("complete"));
        if (current())
            self->clearQueue();
    };
    handlers.fail = [self, current] {
        if (!current())
            return;
        self->clearQueue();
        self->m_failed = true;
        // What was received still plays.
        self->audioFinished(QStringLiteral("failed"));
    };
    m_queue = new OrderedSpeechAudioQueue(std::move(handlers), this);
}

void SpokenAnswerPlayback::audioFinished(const QString &outcome)
{
    const QPointer<SpokenAnswerPlayback> self(this);
    const std::uint64_t generation = m_generation;
    schedulePCM(generation, true);
    if (!self || m_generation != generation)
        return;
    if (m_pcmStarted)
        m_player->finishScheduling();
    else
        finishedSpeaking(outcome);
}

void SpokenAnswerPlayback::clearQueue()
{
    if (!m_queue)
        return;
    // The queue may be calling from inside itself.
    OrderedSpeechAudioQueue *queue = std::exchange(m_queue, nullptr);
    queue->cancel();
    queue->deleteLater();
}

void SpokenAnswerPlayback::schedulePCM(std::uint64_t generation, bool final)
{
    if (!m_pcmStarted) {
        if (m_pcm.size() < startBytes) {
            if (!final || m_pcm.size() < 2)
                return;
        }
        m_pcmStarted = true;
        const QPointer<SpokenAnswerPlayback> self(this);
        const bool started = m_player->start(sampleRate, 1.0f, [self, generation] {
            if (self && self->m_generation == generation)
                self->finishedSpeaking(self->m_failed ? QStringLiteral("failed") : QStringLiteral("complete"));
        });
        if (!started) {
            // A player that cannot play ends the answer as failed, so the
            // speaking phase never sticks.
            playerFailed();
            return;
        }
        Q_EMIT audioStarted();
        trackStarted();
        m_levelTask.cancel();
        pollLevel();
    }
    // Whole samples only; an odd last byte waits for the next block.
    const qsizetype whole = m_pcm.size() & ~qsizetype(1);
    if (whole > 0) {
        m_player->schedule(QByteArrayView(m_pcm).first(whole));
        m_pcm.remove(0, whole);
    }
}

void SpokenAnswerPlayback::playerFailed()
{
    TESSALINE_LOG_ERROR(lcSpeechService, "the answer's player could not start; the answer ends");
    finishAnalytics(QStringLiteral("failed"));
    stop();
}

void SpokenAnswerPlayback::append(const QString &text)
{
    if (!m_inputActive)
        return;
    if (!m_requestedAt)
        m_requestedAt = m_clock.continuousNow();
    for (const QString &phrase : m_textBuffer.append(text))
        enqueuePhrase(phrase);
    if (!m_openingStarted && m_inputActive) {
        // Once per answer, 0.25 s after its first text: the opening phrase
        // goes out early when four words are there.
        m_openingStarted = true;
        m_openingTask = m_clock.schedule(
            openingDelay,
            [this] {
                if (!m_inputActive)
                    return;
                if (const std::optional<QString> opening = m_textBuffer.flushOpening())
                    enqueuePhrase(*opening);
            },
            this);
    }
}

void SpokenAnswerPlayback::enqueuePhrase(const QString &phrase)
{
    if (m_failed || !m_queue || m_queue->isStopped() || m_queue->isInputFinished() || phrase.isEmpty())
        return;
    qCDebug(lcSpeechService) << "phrase of" << phrase.size() << "characters queued";
    m_queue->append(phrase);
}

void SpokenAnswerPlayback::finish()
{
    if (!m_inputActive)
        return;
    m_openingTask.cancel();
    m_openingStarted = false;
    if (const std::optional<QString> last = m_textBuffer.finish())
        enqueuePhrase(*last);
    m_inputActive = false;
    if (m_queue && !m_queue->isStopped())
        m_queue->finishInput();
}

void SpokenAnswerPlayback::speak(const QString &text, const std::optional<SpeechBackend> &backend)
{
    const QString trimmed = ResponseSpeechTextBuffer::trimmed(text);
    if (trimmed.isEmpty())
        return;
    if (!backend) {
        stop();
        return;
    }
    begin(*backend);
    m_requestedAt = m_clock.continuousNow();
    if (Characters::count(trimmed) > wholeTextLimit)
        append(trimmed);
    else
        enqueuePhrase(trimmed);
    finish();
}

void SpokenAnswerPlayback::stop()
{
    finishAnalytics(QStringLiteral("cancelled"));
    ++m_generation;
    m_inputActive = false;
    m_openingTask.cancel();
    m_openingStarted = false;
    clearQueue();
    m_textBuffer = {};
    m_pcm.clear();
    m_pcmStarted = false;
    m_failed = false;
    m_player->stop();
    finishedSpeaking(QStringLiteral("complete"));
}

void SpokenAnswerPlayback::finishedSpeaking(const QString &outcome)
{
    Q_EMIT ended();
    finishAnalytics(outcome);
    m_levelTask.cancel();
    m_levels.reset();
}

void SpokenAnswerPlayback::trackStarted()
{
    if (!m_operation || m_started)
        return;
    m_started = true;
    m_provider = provider;
    const double latency =
        m_requestedAt ? std::chrono::duration<double, std::milli>(m_clock.continuousNow() - *m_requestedAt).count()
                      : 0.0;
    if (ProductAnalytics *analytics = m_speaking.analytics)
        analytics->track(AnalyticsEvent::speechPlaybackResult,
                         {{AnalyticsField::operation, AnalyticsValue::id(*m_operation)},
                          {AnalyticsField::provider, AnalyticsValue::category(provider)},
                          {AnalyticsField::outcome, AnalyticsValue::category(QStringLiteral("started"))},
                          {AnalyticsField::latency, AnalyticsValue::number(latency)}});
}

void SpokenAnswerPlayback::finishAnalytics(const QString &outcome)
{
    if (!m_operation)
        return;
    if (ProductAnalytics *analytics = m_speaking.analytics)
        analytics->track(AnalyticsEvent::speechPlaybackResult,
                         {{AnalyticsField::operation, AnalyticsValue::id(*m_operation)},
                          {AnalyticsField::provider, AnalyticsValue::category(m_provider)},
                          {AnalyticsField::outcome, AnalyticsValue::category(outcome)}});
    m_operation.reset();
    m_requestedAt.reset();
    m_started = false;
}

void SpokenAnswerPlayback::pollLevel()
{
    m_levels.push(m_player->outputLevel());
    m_levelTask = m_clock.schedule(levelPollInterval, [this] { pollLevel(); }, this);
}

} // namespace Tessaline
