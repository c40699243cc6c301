#include "Tessaline/Features/Proactive/ProactiveArrivalChime.h"

#include "Platform/AudioOutput.h"
#include "Tessaline/Core/Logging.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcArrivalChime, "ProactiveChime")

namespace {

constexpr double chimeSeconds = 0.65;

struct Note
{
    double start;
    double frequency;
    double decay;
};
constexpr Note notes[] = {{0.0, 659.25, 0.085}, {0.21, 493.88, 0.12}};

void appendLE32(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

void appendLE16(QByteArray &bytes, quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

} // namespace

// What the chime's thread owns: the stream now sounding and its generation.
struct ProactiveArrivalChime::State
{
    explicit State(Platform::AudioOutput &audio) : output(audio) {}

    Platform::AudioOutput &output;
    std::unique_ptr<Platform::AudioPlaybackStream> player;
    std::uint64_t generation = 0;
    bool loggedFailure = false;
    std::vector<float> samples;
};

std::vector<std::int16_t> ProactiveArrivalChime::makeSamples()
{
    const auto count = std::size_t(std::llround(chimeSeconds * sampleRate));
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / sampleRate;
        const double fade = std::clamp((chimeSeconds - t) / 0.025, 0.0, 1.0);
        double sum = 0;
        for (const Note &note : notes) {
            const double u = t - note.start;
            if (u < 0)
                continue;
            const double theta = 2 * std::numbers::pi * note.frequency * u;
            sum += fade * std::exp(-u / note.decay) * std::min(u / 0.009, 1.0)
                   * (std::sin(theta) + 0.12 * std::sin(2 * theta) + 0.03 * std::sin(3 * theta)) / 1.15 * 0.5;
        }
        samples[i] = std::int16_t(std::trunc(std::clamp(sum, -1.0, 1.0) * 32767));
    }
    return samples;
}

QByteArray ProactiveArrivalChime::makeAudio()
{
    const std::vector<std::int16_t> samples = makeSamples();
    const auto dataBytes = quint32(samples.size() * 2);
    QByteArray wav;
    wav.reserve(int(44 + dataBytes));
    wav.append("RIFF", 4);
    appendLE32(wav, dataBytes + 36);
    wav.append("WAVEfmt ", 8);
    appendLE32(wav, 16);
    appendLE16(wav, 1);
    appendLE16(wav, 1);
    appendLE32(wav, sampleRate);
    appendLE32(wav, sampleRate * 2);
    appendLE16(wav, 2);
    appendLE16(wav, 16);
    wav.append("data", 4);
    appendLE32(wav, dataBytes);
    for (const std::int16_t sample : samples)
        appendLE16(wav, quint16(sample));
    return wav;
}

const QByteArray &ProactiveArrivalChime::audio()
{
    static const QByteArray bytes = makeAudio();
    return bytes;
}

ProactiveArrivalChime::ProactiveArrivalChime(Clock &clock, Platform::AudioOutput &output)
    : m_clock(clock), m_state(std::make_shared<State>(output))
{
}

ProactiveArrivalChime::~ProactiveArrivalChime()
{
    for (ScheduledWork &release : m_releases)
        release.cancel();
    m_queue.post([state = m_state] { state->player.reset(); });
}

void ProactiveArrivalChime::play()
{
    const QByteArray &wav = audio();
    const std::uint64_t generation = ++m_generation;
    m_queue.post([state = m_state, wav, generation] {
        // The samples of the WAV's data, read once.
        if (state->samples.empty()) {
            const qsizetype count = (wav.size() - 44) / 2;
            state->samples.resize(std::size_t(count));
            for (qsizetype i = 0; i < count; ++i)
                state->samples[std::size_t(i)] = float(qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i)) / 32768.0f;
        }
        Platform::PlaybackFormat format;
        format.sampleRate = sampleRate;
        format.volume = volume;
        format.name = QStringLiteral("Chime");
        auto opened = state->output.open(format);
        state->generation = generation;
        // A new chime stops the one still sounding.
        state->player.reset();
        if (!opened) {
            if (!state->loggedFailure)
                qCInfo(lcArrivalChime) << "no arrival chime:" << opened.error().description();
            state->loggedFailure = true;
            return;
        }
        state->player = std::move(*opened);
        state->player->write(state->samples);
    });
    // The clean-up leaves a later play's stream alone.
    m_releases.push_back(m_clock.schedule(releaseDelay, [this, generation] {
        m_queue.post([state = m_state, generation] {
            if (state->generation == generation)
                state->player.reset();
        });
    }));
    std::erase_if(m_releases, [](const ScheduledWork &work) { return !work.isPending(); });
}

QFuture<void> ProactiveArrivalChime::settled()
{
    return m_queue.run([] {});
}

} // namespace Tessaline
