#include "Tessaline/Features/Media/MediaScrubber.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Tessaline {

QString MediaScrubber::timeString(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    // 2^63 and above has no whole-second form; hold it below.
    constexpr double largest = 9.2e18;
    const auto n = std::int64_t(std::min(seconds, largest));
    return QStringLiteral("%1:%2").arg(n / 60).arg(n % 60, 2, 10, QLatin1Char('0'));
}

double MediaScrubber::barSpan(double duration)
{
    return duration > 1 ? duration : 1;
}

double MediaScrubber::progress(double displayedTime, double duration)
{
    const double share = displayedTime / barSpan(duration);
    if (!std::isfinite(share))
        return share > 0 ? 1 : 0;
    return std::clamp(share, 0.0, 1.0);
}

double MediaScrubber::scrubValue(double x, double width, double duration)
{
    double share = width > 1 ? x / width : x;
    if (!std::isfinite(share))
        share = 0;
    return barSpan(duration) * std::clamp(share, 0.0, 1.0);
}

} // namespace Tessaline
