#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/SerialQueue.h"

#include <QFuture>

#include <memory>
#include <vector>

namespace Tessaline {

namespace Platform {
class AudioOutput;
} // namespace Platform

// Renders the hold keys' chime tones and plays them: each tone is rendered
// whole on the chime's own thread ("hotkey-chime"), then played on a stream
// of the chime's own, which a new chime flushes first (it cuts off the one
// before). The stream stays open between chimes and is closed `idleTimeout`
// after the last one, on the clock. A stream that cannot open skips the
// chime silently; the next one tries again. Called on the main thread.
class HotkeyChimePlayback
{
public:
    static constexpr int sampleRate = 44100;
    static constexpr Duration idleTimeout = std::chrono::seconds(2);

    HotkeyChimePlayback(Clock &clock, Platform::AudioOutput &output);
    ~HotkeyChimePlayback();
    HotkeyChimePlayback(const HotkeyChimePlayback &) = delete;
    HotkeyChimePlayback &operator=(const HotkeyChimePlayback &) = delete;

    // Returns at once; the tone plays shortly after.
    void play(double frequency, double duration, float gain);
    // Resolves once the chime's thread has done everything posted so far.
    [[nodiscard]] QFuture<void> settled();

    // The tone: a fundamental with its octave at a quarter of its level,
    // its pitch starting 35 % high and falling to `frequency`, a 3 ms attack
    // and an exponential decay (time constant 0.28 × the duration).
    // Frames: duration × rate, truncated (none outside 0 … 2³² − 1).
    [[nodiscard]] static std::vector<float> render(double frequency, double duration, float gain,
                                                   int rate = sampleRate);

private:
    struct State;

    Clock &m_clock;
    std::shared_ptr<State> m_state;
    SerialQueue m_queue{QStringLiteral("hotkey-chime")};
    ScheduledWork m_release;
};

} // namespace Tessaline
