#pragma once

#include "Tessaline/Features/Media/NowPlayingSnapshot.h"

#include <QStringList>

#include <variant>

namespace Tessaline {

// A playback command for the now-playing adapter, with the arguments its
// command line takes.
struct MediaCommand
{
    struct Seek
    {
        double seconds = 0;
        friend bool operator==(const Seek &, const Seek &) = default;
    };
    struct Shuffle
    {
        bool on = false;
        friend bool operator==(const Shuffle &, const Shuffle &) = default;
    };
    struct Repeating
    {
        NowPlayingSnapshot::RepeatMode mode = NowPlayingSnapshot::RepeatMode::off;
        friend bool operator==(const Repeating &, const Repeating &) = default;
    };
    enum class Send { togglePlayPause = 2, nextTrack = 4, previousTrack = 5 };

    std::variant<Seek, Shuffle, Repeating, Send> value;

    [[nodiscard]] static MediaCommand seek(double seconds) { return {Seek{seconds}}; }
    [[nodiscard]] static MediaCommand shuffle(bool on) { return {Shuffle{on}}; }
    [[nodiscard]] static MediaCommand repeating(NowPlayingSnapshot::RepeatMode mode) { return {Repeating{mode}}; }
    [[nodiscard]] static MediaCommand togglePlayPause() { return {Send::togglePlayPause}; }
    [[nodiscard]] static MediaCommand nextTrack() { return {Send::nextTrack}; }
    [[nodiscard]] static MediaCommand previousTrack() { return {Send::previousTrack}; }

    // The adapter's arguments: "seek" and whole microseconds (below 0 is 0,
    // halves away from zero), "shuffle" "3"/"1", "repeat" and the mode's raw
    // value, "send" and 2, 4 or 5. A seek to a time that is not finite has
    // no form and gives no arguments: such a command is never sent.
    [[nodiscard]] QStringList arguments() const;

    friend bool operator==(const MediaCommand &, const MediaCommand &) = default;
};

} // namespace Tessaline
