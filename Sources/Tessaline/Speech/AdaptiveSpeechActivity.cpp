#include "Tessaline/Speech/AdaptiveSpeechActivity.h"

#include <algorithm>
#include <cmath>

namespace Tessaline {

double AdaptiveSpeechActivity::noiseFloor(std::vector<double> levels)
{
    // NaN compares unordered with everything, which breaks the sort; it goes
    // last here, infinities take their places at the ends.
    std::sort(levels.begin(), levels.end(), [](double a, double b) {
        if (std::isnan(a))
            return false;
        if (std::isnan(b))
            return true;
        return a < b;
    });
    const std::size_t n = levels.size();
    return levels[std::min(n / 5, n - 1)];
}

bool AdaptiveSpeechActivity::observe(double decibels)
{
    bool heard = false;
    if (history.size() >= minimumHistory && std::isfinite(decibels)) {
        const double floor = noiseFloor(history);
        if (decibels > absoluteMinimum && decibels > floor + aboveNoiseFloor) {
            ++consecutive;
            heard = consecutive >= requiredRun;
        } else {
            consecutive = 0;
        }
    }
    history.push_back(decibels);
    if (history.size() > maximumHistory)
        history.erase(history.begin());
    return heard;
}

} // namespace Tessaline
