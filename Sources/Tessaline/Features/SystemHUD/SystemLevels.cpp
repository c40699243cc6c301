#include "Tessaline/Features/SystemHUD/SystemLevels.h"

#include "Platform/Backlight.h"
#include "Platform/OutputVolume.h"

#include <algorithm>
#include <cmath>

namespace Tessaline::SystemLevels {

std::vector<double> volumeValues(const Platform::OutputVolume &output)
{
    if (const auto main = output.elementVolume(0))
        return {*main};
    std::vector<double> values;
    for (int channel = 1; channel <= 2; ++channel)
        if (const auto value = output.elementVolume(channel))
            values.push_back(*value);
    return values;
}

bool setVolume(Platform::OutputVolume &output, double level)
{
    if (output.setElementVolume(0, level))
        return true;
    const bool first = output.setElementVolume(1, level);
    const bool second = output.setElementVolume(2, level);
    return first || second;
}

bool setMuted(Platform::OutputVolume &output, bool muted)
{
    if (output.setElementMuted(0, muted))
        return true;
    const bool first = output.setElementMuted(1, muted);
    const bool second = output.setElementMuted(2, muted);
    return first || second;
}

std::optional<Volume> readVolume(const Platform::OutputVolume *output)
{
    if (!output || !output->hasDevice())
        return std::nullopt;
    const bool muted = output->elementMuted(0).value_or(false);
    const std::vector<double> values = volumeValues(*output);
    if (values.empty())
        return muted ? std::optional(Volume{0, true}) : std::nullopt;
    double sum = 0;
    for (const double value : values)
        sum += value;
    return Volume{sum / double(values.size()), muted};
}

std::optional<double> readBrightness(const Platform::Backlight *backlight)
{
    if (!backlight)
        return std::nullopt;
    const std::optional<double> value = backlight->brightness();
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return std::clamp(*value, 0.0, 1.0);
}

double stepped(double level, int direction, bool fine)
{
    const double grid = fine ? 64 : 16;
    const double held = std::isfinite(level) ? level : 0.0;
    // std::round takes halves away from zero.
    return std::clamp((direction + std::round(held * grid)) / grid, 0.0, 1.0);
}

} // namespace Tessaline::SystemLevels
