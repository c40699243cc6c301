#include "Tessaline/Features/Hotkey/HotkeyChimePlayback.h"

#include "Platform/AudioOutput.h"
#include "Tessaline/Core/Logging.h"

#include <cmath>
#include <new>
#include <numbers>

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcHotkeyChime, "HotkeyChime")

// What the chime's thread owns: the output and the stream while it is open.
struct HotkeyChimePlayback::State
{
    explicit State(Platform::AudioOutput &audio) : output(audio) {}

    Platform::AudioOutput &output;
    std::unique_ptr<Platform::AudioPlaybackStream> stream;

    // The open stream, opened when there is none.
    Platform::AudioPlaybackStream *runningStream()
    {
        if (stream)
            return stream.get();
        Platform::PlaybackFormat format;
        format.sampleRate = sampleRate;
        format.volume = 1.0;
        format.name = QStringLiteral("Chime");
        auto opened = output.open(format);
        if (!opened) {
            qCInfo(lcHotkeyChime) << "no chime:" << opened.error().description();
            return nullptr;
        }
        stream = std::move(*opened);
        return stream.get();
    }

    void release() { stream.reset(); }
};

HotkeyChimePlayback::HotkeyChimePlayback(Clock &clock, Platform::AudioOutput &output)
    : m_clock(clock), m_state(std::make_shared<State>(output))
{
}

HotkeyChimePlayback::~HotkeyChimePlayback()
{
    m_release.cancel();
    m_queue.post([state = m_state] { state->release(); });
}

std::vector<float> HotkeyChimePlayback::render(double frequency, double duration, float gain, int rate)
{
    const double S = rate;
    const double frames = duration * S;
    if (!(frames >= 0.0) || frames > 4294967295.0)
        return {};
    const auto N = std::size_t(frames);
    std::vector<float> samples;
    try {
        samples.resize(N);
    } catch (const std::bad_alloc &) {
        return {};
    }
    const double A = std::max(1.0, std::trunc(S * 0.003));
    const double tau = duration * 0.28;
    const double tauPitch = tau * 0.5;
    for (std::size_t i = 0; i < N; ++i) {
        const double x = double(i) / S;
        const double attack = double(i) < A ? double(i) / A : 1.0;
        const double envelope = std::exp(-x / tau) * attack;
        const double omega = 2.0 * std::numbers::pi * frequency * (1.0 + 0.35 * std::exp(-x / tauPitch));
        const double tone = (std::sin(omega * x) + 0.25 * std::sin(2.0 * omega * x)) / 1.25;
        samples[i] = gain * float(tone * envelope);
    }
    return samples;
}

void HotkeyChimePlayback::play(double frequency, double duration, float gain)
{
    m_release.cancel();
    m_queue.post([state = m_state, frequency, duration, gain] {
        Platform::AudioPlaybackStream *stream = state->runningStream();
        if (!stream)
            return;
        const std::vector<float> tone = render(frequency, duration, gain);
        // A new chime cuts off whatever still plays.
        stream->flush();
        if (!tone.empty())
            stream->write(tone);
    });
    m_release = m_clock.schedule(idleTimeout, [this] {
        m_queue.post([state = m_state] { state->release(); });
    });
}

QFuture<void> HotkeyChimePlayback::settled()
{
    return m_queue.run([] {});
}

} // namespace Tessaline
