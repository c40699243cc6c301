#include "Tessaline/Features/Media/NowPlayingSnapshot.h"

namespace Tessaline {

std::optional<NowPlayingSnapshot::RepeatMode> NowPlayingSnapshot::repeatModeFromRaw(long long rawValue)
{
    if (rawValue < 1 || rawValue > 3)
        return std::nullopt;
    return RepeatMode(rawValue);
}

double NowPlayingSnapshot::positionAt(WallTime t) const
{
    double p = position;
    if (isPlaying && measuredAt) {
        double elapsed = t - *measuredAt;
        if (elapsed < 0)
            elapsed = 0;
        p += elapsed * rate;
    }
    if (p < 0)
        p = 0;
    if (duration > 0 && p > duration)
        p = duration;
    return p;
}

void NowPlayingSnapshot::measure(WallTime t)
{
    position = positionAt(t);
    measuredAt = t;
}

} // namespace Tessaline
