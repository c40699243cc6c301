#pragma once

#include "Tessaline/Features/Media/NowPlayingSnapshot.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace Tessaline {

// Turns the now-playing listener's lines (one JSON object each: "type"
// "data", a "payload" object, "diff" true for a change) into snapshots,
// merging changes into the state kept from earlier lines and fixing the
// timing anchor. Lines that are no usable state leave the state as it was.
struct NowPlayingDecoder
{
    NowPlayingSnapshot snapshot;
    QString app;       // the playing application's id, as last reported
    QString parentApp; // the application hosting the player, as last reported

    // The new state, or none when the line is not a state message.
    // `receivedAt` stamps lines that carry no time of their own.
    std::optional<NowPlayingSnapshot> decode(const QByteArray &line, NowPlayingSnapshot::WallTime receivedAt);

private:
    void applyTiming(const QJsonObject &payload, const NowPlayingSnapshot &before, NowPlayingSnapshot::WallTime receivedAt);
};

} // namespace Tessaline
