#pragma once

#include <QString>

#include <mutex>
#include <span>
#include <vector>

namespace Tessaline {

// One lane of a meeting's audio: mono 32-bit float samples at 16 kHz in
// arrival order, and the highest level of the blocks appended since the
// level was last taken. Appended on an audio thread, taken on the main
// thread; samples and level each under their own lock.
class MeetingAudioLane
{
public:
    // The level of one block: its mean square in decibels (floor −100 dB),
    // −50 dB as 0 and −10 dB as 1, clamped.
    [[nodiscard]] static float level(std::span<const float> block);

    void append(std::span<const float> block);
    // Every sample held; the lane is left empty.
    [[nodiscard]] std::vector<float> take();
    // The level since the last take; it is left at 0.
    [[nodiscard]] float takePeak();

private:
    std::mutex m_samplesLock;
    std::vector<float> m_samples;
    std::mutex m_peakLock;
    float m_peak = 0;
};

// Whether the microphone's text of a segment only repeats the call's audio,
// heard from the speakers: a single word that the call said, or at least 60
// percent of its word pairs among the call's.
namespace MeetingEcho {
[[nodiscard]] bool isEcho(const QString &microphone, const QString &call);
} // namespace MeetingEcho

} // namespace Tessaline
