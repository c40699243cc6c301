#pragma once

#include "Platform/DisplayProbe.h"

#include <QPointF>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace Tessaline {

// The screen capture of screen awareness: which display it works on.
namespace ScreenCaptureService {

struct TargetDisplay
{
    // The display's name ("eDP-1"), as DisplayInfo::name.
    QString displayID;
    // Its frame in global logical pixels.
    QRect frame;
    friend bool operator==(const TargetDisplay &, const TargetDisplay &) = default;
};

// The display named `displayID` when there is one, else the display under
// the pointer, else the first display; none when there is no display.
[[nodiscard]] std::optional<TargetDisplay> resolveTargetDisplay(const std::vector<Platform::DisplayInfo> &displays,
                                                                const std::optional<QString> &displayID,
                                                                QPointF pointer);

} // namespace ScreenCaptureService

} // namespace Tessaline
