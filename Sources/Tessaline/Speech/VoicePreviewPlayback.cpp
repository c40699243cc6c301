#include "Tessaline/Speech/VoicePreviewPlayback.h"

#include "Tessaline/Speech/SpeechServiceSupport.h"

#include "Platform/AudioOutput.h"
#include "Tessaline/Speech/SpeechPCMDownload.h"
#include "Tessaline/Speech/SpokenAnswerPlayback.h"
#include "Tessaline/Speech/StreamingPCMPlayer.h"
#include "Tessaline/Core/Logging.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>

#include <QCoro/QCoroSignal>

#include <charconv>
#include <cmath>

namespace Tessaline {

namespace {

// The whole text of a sample-rate header as a number; none when it is
// absent or not a number.
std::optional<double> sampleRateOf(const QByteArray &header)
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

} // namespace

VoicePreviewPlayback::VoicePreviewPlayback(Clock &clock, Platform::AudioOutput *output, QObject *parent)
    : QObject(parent), m_clock(clock), m_output(output)
{
}

VoicePreviewPlayback::~VoicePreviewPlayback()
{
    stop();
}

QCoro::Task<bool> VoicePreviewPlayback::play(TTSVoice voice, SpeechBackend backend)
{
    const QPointer<VoicePreviewPlayback> self(this);
    stop();
    const QString voiceName = TTSVoices::rawValue(voice);
    const StreamAttempt attempt = co_await stream(self, sentence, voiceName, backend);
    if (!self)
        co_return false;
    if (attempt.started)
        co_return true;
    // Stopped, or a newer preview began: no fallback.
    if (self->m_generation != attempt.generation)
        co_return false;
    const std::uint64_t generation = attempt.generation;

    if (!backend.accessToken || !backend.sampleAddress)
        co_return false;
    const std::optional<QString> token = co_await backend.accessToken();
    if (!self || !token || !backend.http)
        co_return false;
    HttpRequest request =
        SpeechBackend::request(backend.sampleAddress(), *token, sentence, voiceName, sampleTimeout, false);
    const auto response = co_await backend.http->send(std::move(request));
    if (!self)
        co_return false;
    if (!response || response->status != 200 || response->body.isEmpty()) {
        qCInfo(lcSpeechService) << "the preview's sample could not be fetched";
        co_return false;
    }
    if (self->m_generation != generation)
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
    ScheduledWork limit = self->m_clock.schedule(
        loadLimit,
        [gaveUp, wake] {
            *gaveUp = true;
            wake();
        },
        player);
    self->m_filePlayer = player;
    // The address only names the sample (and gives its kind).
    player->setSourceDevice(file, QUrl(QStringLiteral("preview.wav")));
    const QPointer<QMediaPlayer> guarded(player);
    const auto loading = [&guarded, &gaveUp, &self, generation] {
        return guarded && !*gaveUp && self && self->m_generation == generation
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
        || status == QMediaPlayer::NoMedia || self->m_generation != generation) {
        qCInfo(lcSpeechService) << "the preview's sample cannot be played:" << status << player->errorString();
        if (self->m_filePlayer == player)
            self->m_filePlayer = nullptr;
        player->deleteLater();
        co_return false;
    }
    player->setPlaybackRate(1.0);
    player->play();
    co_return true;
}

void VoicePreviewPlayback::stop()
{
    ++m_generation;
    if (HttpStream *request = m_streamingRequest.data()) {
        m_streamingRequest = nullptr;
        request->cancel();
    }
    if (m_streamingPlayer)
        m_streamingPlayer->stop();
    if (QObject *player = m_filePlayer.data()) {
        m_filePlayer = nullptr;
        if (auto *media = qobject_cast<QMediaPlayer *>(player)) {
            media->stop();
            // A preview still waiting for the sample to load gives up.
            Q_EMIT media->mediaStatusChanged(media->mediaStatus());
        }
        player->deleteLater();
    }
}

QCoro::Task<VoicePreviewPlayback::StreamAttempt>
VoicePreviewPlayback::stream(QPointer<VoicePreviewPlayback> self, QString text, QString voiceName, SpeechBackend backend)
{
    StreamAttempt attempt{false, self ? self->m_generation : 0};
    if (!backend.accessToken || !backend.streamAddress)
        co_return attempt;
    const std::optional<QString> token = co_await backend.accessToken();
    if (!self || !token || !backend.http)
        co_return attempt;
    const HttpRequest request =
        SpeechBackend::request(backend.streamAddress(), *token, text, voiceName, streamTimeout, true);
    const QPointer<StreamingPCMPlayer> player(new StreamingPCMPlayer(self->m_output, self));
    attempt.generation = ++self->m_generation;
    if (HttpStream *previous = self->m_streamingRequest.data()) {
        self->m_streamingRequest = nullptr;
        previous->cancel();
    }
    if (StreamingPCMPlayer *previous = self->m_streamingPlayer.data()) {
        previous->stop();
        previous->deleteLater();
    }
    self->m_streamingPlayer = player;

    const std::unique_ptr<HttpStream> stream = backend.http->open(request);
    self->m_streamingRequest = stream.get();
    // Whether playback started; the end of the attempt, once.
    bool started = false;
    const auto finish = [&self, &attempt, &started]() -> StreamAttempt {
        if (self && self->m_generation == attempt.generation)
            self->m_streamingRequest = nullptr;
        else
            started = false;
        attempt.started = started;
        return attempt;
    };

    // Every way out lets the stream go, which abandons the request.
    const auto head = co_await stream->head();
    if (!self || !head || head->status != 200)
        co_return finish();
    double sampleRate = SpokenAnswerPlayback::sampleRate;
    if (const std::optional<double> announced = sampleRateOf(head->header(SpeechPCMDownload::sampleRateHeader))) {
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
