#pragma once

#include "Platform/AudioOutput.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace Tessaline {

// Plays speech that arrives as raw 16-bit little-endian mono samples, block
// by block, while it is still arriving. The owner starts it with a sample
// rate, schedules blocks of whole samples and finally says that no more will
// come; the end callback runs once, when the output has played everything,
// and the stream is then closed. While it plays it meters the level of the
// audio at the play head, one 1024-frame block at a time. Main thread only;
// the output's callbacks only hop here (and the tap writes the meter).
//
// Every start and every tear-down moves a generation on: the callback of a
// start that was replaced is dropped, and completions of buffers scheduled
// before are ignored.
class StreamingPCMPlayer : public QObject
{
    Q_OBJECT
public:
    static constexpr int meterFrames = 1024;

    // `output`: where it plays; none: every start fails.
    explicit StreamingPCMPlayer(Platform::AudioOutput *output, QObject *parent = nullptr);
    ~StreamingPCMPlayer() override;

    // Tears down whatever played (dropping its callback uncalled) and opens
    // a stream at `sampleRate` (a whole number of hertz from 8,000 to
    // 192,000) and `playbackRate` (1 is the only rate played). False when it
    // cannot play (logged): the player then stays idle, later blocks are
    // dropped and the callback never runs.
    bool start(double sampleRate, float playbackRate, std::function<void()> onPlaybackFinished);
    // Queues one block (an odd last byte is ignored); ignored unless running.
    void schedule(QByteArrayView pcm16);
    // No more blocks: the callback runs when the last scheduled one has been
    // played, at once when none is pending.
    void finishScheduling();
    // Drops the callback uncalled and tears down.
    void stop();

    // The metered level while a buffer is pending, else 0.
    [[nodiscard]] double outputLevel() const;
    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] int pendingBuffers() const { return m_pendingBuffers; }
    [[nodiscard]] double sampleRate() const { return m_sampleRate; }

    // Samples i of a block as floats: (16-bit signed sample i) / 32768.
    [[nodiscard]] static std::vector<float> floatSamples(QByteArrayView pcm16);
    // The meter's level of a block: (20·log10(max(rms, FLT_MIN)) + 50) / 42,
    // limited to 0…1 (not a number: 0).
    [[nodiscard]] static double level(std::span<const float> samples);

private:
    struct Meter
    {
        std::atomic<std::uint64_t> bits{0};
        void store(double level);
        [[nodiscard]] double load() const;
    };

    void bufferFinished(std::uint32_t generation);
    void tearDown();
    void finishNow();

    Platform::AudioOutput *m_output;
    std::unique_ptr<Platform::AudioPlaybackStream> m_stream;
    std::shared_ptr<Meter> m_meter = std::make_shared<Meter>();
    double m_sampleRate = 0;
    bool m_running = false;
    int m_pendingBuffers = 0;
    std::uint32_t m_generation = 0;
    bool m_inputFinished = false;
    std::function<void()> m_onPlaybackFinished;
};

} // namespace Tessaline
