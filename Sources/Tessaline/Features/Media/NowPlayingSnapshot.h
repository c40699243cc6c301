#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Tessaline {

// One reading of what is playing: the track's texts and artwork, the
// application that plays it, and a timing anchor from which the position is
// estimated without asking the player again. A plain value.
struct NowPlayingSnapshot
{
    // Wall-clock instants are seconds since 1970-01-01 00:00 UTC.
    using WallTime = double;

    enum class RepeatMode { off = 1, track = 2, playlist = 3 };
    // The mode of a raw value 1…3; none for any other.
    [[nodiscard]] static std::optional<RepeatMode> repeatModeFromRaw(long long rawValue);

    QString title;
    QString artist;
    std::optional<QByteArray> artwork; // the encoded cover image, as the player gave it
    QString sourceApp;                 // the application that plays (its desktop id)
    bool isPlaying = false;
    double rate = 1.0;
    double duration = 0; // seconds; 0 when the player reports none
    double position = 0; // seconds, at measuredAt
    std::optional<WallTime> measuredAt;
    double volume = 0.5;
    bool isShuffling = false;
    RepeatMode repeatMode = RepeatMode::off;

    // A track with a timing anchor.
    [[nodiscard]] bool hasItem() const { return measuredAt.has_value() && !title.isEmpty(); }
    // The estimated position at `t`: advancing at `rate` from the anchor while
    // playing, never negative, never past a known duration.
    [[nodiscard]] double positionAt(WallTime t) const;
    // Moves the anchor to `t`, with the position estimated there.
    void measure(WallTime t);

    friend bool operator==(const NowPlayingSnapshot &, const NowPlayingSnapshot &) = default;
};

} // namespace Tessaline
