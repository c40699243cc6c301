#pragma once

#include "Platform/DisplayProbe.h"

#include "Tessaline/Core/Coroutines.h"

#include <QByteArray>
#include <QPointF>
#include <QRect>
#include <QRectF>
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

// One screenshot of one display.
struct ScreenCapture
{
    QByteArray pngData;
    // The display in the window system's coordinates, and as the capture
    // saw it.
    QRectF displayFrame;
    QRectF displayBounds;
    QString displayID;
};

// The display named `displayID` (else the one under the pointer) as PNG,
// scaled so that its long edge is at most `maxLongEdge` pixels; nothing
// when the screen cannot be grabbed. Main thread.
[[nodiscard]] QCoro::Task<std::optional<ScreenCapture>> capture(int maxLongEdge,
                                                                std::optional<QString> displayID = std::nullopt);

} // namespace ScreenCaptureService

} // namespace Tessaline
