#include "Tessaline/Notch/NotchHardware.h"

#include "Tessaline/Core/Preferences.h"

#include <algorithm>

namespace Tessaline {

namespace NotchHardware {

Display display(const Platform::DisplayInfo &info)
{
    return {info.isBuiltIn, info.topInset};
}

Support decide(const std::vector<Display> &displays, bool hasBattery, bool sawNotchBefore)
{
    std::vector<Display> builtIn;
    std::copy_if(displays.begin(), displays.end(), std::back_inserter(builtIn),
                 [](const Display &d) { return d.isBuiltIn; });
    if (!builtIn.empty())
        return std::any_of(builtIn.begin(), builtIn.end(), [](const Display &d) { return d.topInset > 0; })
            ? Support::supported
            : Support::unsupported;
    return (hasBattery || sawNotchBefore) ? Support::supported : Support::unsupported;
}

Support support(const Platform::DisplayProbe &probe, Preferences &defaults)
{
    const std::vector<Platform::DisplayInfo> screens = probe.displays();
    std::vector<Display> displays;
    std::transform(screens.begin(), screens.end(), std::back_inserter(displays), display);
    const Support decision = decide(displays, probe.hasInternalBattery(), defaults.boolValue(sawNotchedDisplayKey));
    if (decision == Support::supported
        && std::any_of(screens.begin(), screens.end(), [](const Platform::DisplayInfo &s) { return s.topInset > 0; }))
        defaults.setBool(sawNotchedDisplayKey, true);
    return decision;
}

std::optional<Platform::DisplayInfo> notchScreen(const std::vector<Platform::DisplayInfo> &displays)
{
    for (const auto &d : displays)
        if (d.topInset > 0)
            return d;
    for (const auto &d : displays)
        if (d.isPrimary)
            return d;
    if (!displays.empty())
        return displays.front();
    return std::nullopt;
}

} // namespace NotchHardware

namespace NotchMetrics {

Display display(const Platform::DisplayInfo &info)
{
    return {QRectF(info.geometry), QRectF(info.availableGeometry), info.topInset, info.auxiliaryTopLeftArea,
            info.auxiliaryTopRightArea};
}

QSizeF closedSize(const Display &display)
{
    qreal width = defaultWidth;
    if (display.auxiliaryTopLeftArea && display.auxiliaryTopRightArea)
        width = display.auxiliaryTopRightArea->left() - display.auxiliaryTopLeftArea->right() + 4;
    qreal height = defaultHeight;
    const qreal topPanel = display.visibleFrame.top() - display.frame.top();
    if (display.safeTopInset > 0)
        height = display.safeTopInset;
    else if (topPanel > 0)
        height = topPanel;
    return {width, height};
}

} // namespace NotchMetrics

} // namespace Tessaline
