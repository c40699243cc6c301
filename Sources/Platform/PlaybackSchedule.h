#pragma once

#include "Platform/AudioOutput.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace Tessaline::Platform {

// The bookkeeping of one playback stream, shared by the outputs: where each
// write ends in the stream's frames, which writes the play head has passed
// (their callbacks), and the blocks of samples at the play head for the tap.
// Plain data: the output calls it under its own lock.
class PlaybackSchedule
{
public:
    PlaybackSchedule(std::function<void(std::span<const float>)> tap, int tapFrames);

    // Queues one write after the previous ones.
    void append(std::span<const float> samples, AudioPlaybackStream::Played onPlayed);
    // The play head is at `played` frames (it never moves back, nor beyond
    // what was written). Hands the tap every block it passed and runs the
    // callbacks of the writes it passed, in order.
    void advance(std::int64_t played);
    // Drops every write not yet played: their callbacks never run. With
    // `resumeAt` the next write starts at that frame; without, where it
    // starts is unknown until rebase() (the sound server tells).
    void flush(std::optional<std::int64_t> resumeAt);
    // Everything written so far ends at `writtenEnd` frames of the stream.
    void rebase(std::int64_t writtenEnd);
    [[nodiscard]] bool awaitsRebase() const { return !m_origin.has_value(); }

    // The frames written; while a rebase is awaited, those written since
    // the flush.
    [[nodiscard]] std::int64_t written() const { return m_origin.value_or(0) + m_relative; }
    [[nodiscard]] std::int64_t played() const { return m_played; }
    // Writes whose samples have not all been played.
    [[nodiscard]] bool hasUnplayed() const { return !m_writes.empty(); }

private:
    struct Write
    {
        // Frames of the stream, relative to the origin.
        std::int64_t start = 0;
        std::int64_t end = 0;
        // Kept for the tap only.
        std::vector<float> samples;
        AudioPlaybackStream::Played onPlayed;
    };

    void tapUpTo(std::int64_t played);

    std::function<void(std::span<const float>)> m_tap;
    int m_tapFrames;
    std::deque<Write> m_writes;
    std::optional<std::int64_t> m_origin = 0;
    std::int64_t m_relative = 0;
    std::int64_t m_played = 0;
    // The tap's progress (frames of the stream) and its part-filled block.
    std::int64_t m_tapped = 0;
    std::vector<float> m_block;
};

} // namespace Tessaline::Platform
