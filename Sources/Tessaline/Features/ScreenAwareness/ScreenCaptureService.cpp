#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"

namespace Tessaline::ScreenCaptureService {

std::optional<TargetDisplay> resolveTargetDisplay(const std::vector<Platform::DisplayInfo> &displays,
                                                  const std::optional<QString> &displayID, QPointF pointer)
{
    if (displays.empty())
        return std::nullopt;
    const auto target = [](const Platform::DisplayInfo &display) { return TargetDisplay{display.name, display.geometry}; };
    if (displayID)
        for (const Platform::DisplayInfo &display : displays)
            if (display.name == *displayID)
                return target(display);
    for (const Platform::DisplayInfo &display : displays)
        if (QRectF(display.geometry).contains(pointer))
            return target(display);
    return target(displays.front());
}

} // namespace Tessaline::ScreenCaptureService
