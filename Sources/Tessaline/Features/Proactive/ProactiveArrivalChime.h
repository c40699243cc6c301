#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/SerialQueue.h"

#include <QByteArray>
#include <QFuture>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tessaline {

namespace Platform {
class AudioOutput;
} // namespace Platform

// The soft two-note chime of a card's arrival. The sound is synthesised
// once per process as a whole WAV file in memory; each play opens a fresh
// playback stream at volume 0.28 on the chime's own thread
// ("proactive-chime"), which stops the one before, and 0.9 s later (on the
// clock) releases it unless a later play took its place. Without a sound
// server nothing plays and that is logged once. `play` may be called from
// the main thread at any time.
class ProactiveArrivalChime
{
public:
    static constexpr int sampleRate = 44100;
    static constexpr double volume = 0.28;
    static constexpr Duration releaseDelay = std::chrono::milliseconds(900);

    ProactiveArrivalChime(Clock &clock, Platform::AudioOutput &output);
    ~ProactiveArrivalChime();
    ProactiveArrivalChime(const ProactiveArrivalChime &) = delete;
    ProactiveArrivalChime &operator=(const ProactiveArrivalChime &) = delete;

    // Returns at once; the chime starts shortly after.
    void play();
    // Resolves once the chime's thread has done everything posted so far.
    [[nodiscard]] QFuture<void> settled();

    // The chime as a WAV file: 44-byte header, 16-bit mono PCM at 44.1 kHz,
    // 0.65 s (made once, then shared).
    [[nodiscard]] static const QByteArray &audio();
    [[nodiscard]] static QByteArray makeAudio();
    // The 16-bit samples of the chime.
    [[nodiscard]] static std::vector<std::int16_t> makeSamples();

private:
    struct State;

    Clock &m_clock;
    std::shared_ptr<State> m_state;
    SerialQueue m_queue{QStringLiteral("proactive-chime")};
    std::vector<ScheduledWork> m_releases;
    std::uint64_t m_generation = 0;
};

} // namespace Tessaline
