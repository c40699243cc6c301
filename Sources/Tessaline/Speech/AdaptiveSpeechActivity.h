#pragma once

#include <cstdint>
#include <vector>

namespace Tessaline {

// Tells from a stream of input levels (decibels) when the user has started
// to speak: it learns the background noise from the recent levels and
// reports voice once three levels in a row stand clearly above that noise
// floor and above an absolute minimum. A plain value, fed from one thread.
struct AdaptiveSpeechActivity
{
    // The levels needed before any can count, and how many are kept.
    static constexpr std::size_t minimumHistory = 25;
    static constexpr std::size_t maximumHistory = 150;
    // A qualifying level is above this and this far above the noise floor.
    static constexpr double absoluteMinimum = -48;
    static constexpr double aboveNoiseFloor = 9;
    static constexpr std::int64_t requiredRun = 3;

    std::vector<double> history;
    std::int64_t consecutive = 0;

    // Judges one level (decibels) and returns whether voice is heard at it;
    // then the level joins the history.
    bool observe(double decibels);

    // The 20th percentile of the history, which must not be empty. The
    // order is total, so levels that are not numbers (which a broken meter
    // may give) sort after every number and never make the floor undefined.
    [[nodiscard]] static double noiseFloor(std::vector<double> levels);
};

} // namespace Tessaline
