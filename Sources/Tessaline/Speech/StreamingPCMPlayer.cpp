#include "Tessaline/Speech/StreamingPCMPlayer.h"

#include "Tessaline/Core/Logging.h"

#include <QtEndian>

#include <bit>
#include <cfloat>
#include <cmath>

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcStreamingPlayer, "StreamingPCMPlayer")

void StreamingPCMPlayer::Meter::store(double level)
{
    const auto wanted = std::bit_cast<std::uint64_t>(level);
    std::uint64_t seen = bits.load();
    while (!bits.compare_exchange_weak(seen, wanted)) {
    }
}

double StreamingPCMPlayer::Meter::load() const
{
    return std::bit_cast<double>(bits.load());
}

StreamingPCMPlayer::StreamingPCMPlayer(Platform::AudioOutput *output, QObject *parent)
    : QObject(parent), m_output(output)
{
}

StreamingPCMPlayer::~StreamingPCMPlayer()
{
    m_onPlaybackFinished = nullptr;
    tearDown();
}

std::vector<float> StreamingPCMPlayer::floatSamples(QByteArrayView pcm16)
{
    const qsizetype frames = pcm16.size() / 2;
    std::vector<float> samples(std::size_t(std::max<qsizetype>(0, frames)));
    const char *data = pcm16.data();
    for (qsizetype i = 0; i < frames; ++i)
        samples[std::size_t(i)] = float(qFromLittleEndian<qint16>(data + 2 * i)) * (1.0f / 32768.0f);
    return samples;
}

double StreamingPCMPlayer::level(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    float sum = 0;
    for (const float sample : samples)
        sum += sample * sample;
    const float rms = std::sqrt(sum / float(samples.size()));
    const float decibels = 20.0f * std::log10(std::max(rms, FLT_MIN));
    const double value = (double(decibels) + 50.0) / 42.0;
    // A level of 0 or more is limited to 1; anything else (negative, or not
    // a number) is 0.
    if (value >= 0)
        return std::min(value, 1.0);
    return 0;
}

bool StreamingPCMPlayer::start(double sampleRate, float playbackRate, std::function<void()> onPlaybackFinished)
{
    m_onPlaybackFinished = nullptr;
    tearDown();
    if (!m_output) {
        TESSALINE_LOG_ERROR(lcStreamingPlayer, "no output to play on");
        return false;
    }
    const bool wholeRate = std::isfinite(sampleRate) && sampleRate == std::floor(sampleRate)
        && sampleRate >= Platform::PlaybackFormat::lowestRate && sampleRate <= Platform::PlaybackFormat::highestRate;
    if (!wholeRate) {
        TESSALINE_LOG_ERROR(lcStreamingPlayer, "a sample rate of %1 cannot be played", sampleRate);
        return false;
    }
    if (playbackRate != 1.0f) {
        TESSALINE_LOG_ERROR(lcStreamingPlayer, "a playback rate of %1 cannot be played", playbackRate);
        return false;
    }
    Platform::PlaybackFormat format;
    format.sampleRate = int(sampleRate);
    format.volume = 1.0;
    format.name = QStringLiteral("Speech");
    format.tapFrames = meterFrames;
    format.tap = [meter = m_meter](std::span<const float> block) { meter->store(level(block)); };
    auto opened = m_output->open(format);
    if (!opened) {
        TESSALINE_LOG_ERROR(lcStreamingPlayer, "the player could not start: %1", opened.error().description());
        return false;
    }
    m_stream = std::move(*opened);
    m_sampleRate = sampleRate;
    m_onPlaybackFinished = std::move(onPlaybackFinished);
    m_inputFinished = false;
    m_running = true;
    return true;
}

void StreamingPCMPlayer::schedule(QByteArrayView pcm16)
{
    if (!m_running || !m_stream || pcm16.size() < 2)
        return;
    const std::vector<float> samples = floatSamples(pcm16);
    ++m_pendingBuffers;
    // The output calls back on the sound system's thread; the completion
    // only hops to the main thread, where a stale generation drops it.
    // The stream goes before the player does (tear-down closes it), so the
    // player is alive whenever the output calls.
    const std::uint32_t generation = m_generation;
    m_stream->write(samples, [this, generation] {
        QMetaObject::invokeMethod(this, [this, generation] { bufferFinished(generation); }, Qt::QueuedConnection);
    });
}

void StreamingPCMPlayer::bufferFinished(std::uint32_t generation)
{
    if (generation != m_generation)
        return;
    m_pendingBuffers = std::max(m_pendingBuffers - 1, 0);
    if (m_running && m_inputFinished && m_pendingBuffers == 0)
        finishNow();
}

void StreamingPCMPlayer::finishScheduling()
{
    m_inputFinished = true;
    if (m_running && m_pendingBuffers == 0)
        finishNow();
}

void StreamingPCMPlayer::finishNow()
{
    std::function<void()> callback = std::exchange(m_onPlaybackFinished, nullptr);
    tearDown();
    if (callback)
        callback();
}

void StreamingPCMPlayer::stop()
{
    m_onPlaybackFinished = nullptr;
    tearDown();
}

void StreamingPCMPlayer::tearDown()
{
    m_running = false;
    m_inputFinished = false;
    m_pendingBuffers = 0;
    ++m_generation;
    // Closing the stream stops what it still holds; none of its callbacks
    // runs after this.
    m_stream.reset();
    m_meter->store(0);
    m_sampleRate = 0;
}

double StreamingPCMPlayer::outputLevel() const
{
    return m_pendingBuffers >= 1 ? m_meter->load() : 0;
}

} // namespace Tessaline
