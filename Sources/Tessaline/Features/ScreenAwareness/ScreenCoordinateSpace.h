#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace Tessaline {

// The sanity rules between a captured picture, the model's rectangles
// normalised to it (0 to 1, top-left origin) and the captured display's
// bounds in global logical pixels (the space of accessibility frames too).
struct ScreenCoordinateSpace
{
    QRectF displayBounds;

    // Whether a picture of `pictureSize` has the display's shape: the two
    // aspect ratios differ by at most `tolerance` of the display's. Never
    // for a side that is not a positive finite number.
    [[nodiscard]] bool matchesCaptureAspect(QSizeF pictureSize, double tolerance) const;

    // An accessibility element's frame found at `hitAt` for the model's
    // estimate `estimatedFrame` (both global), clipped to the display; nothing
    // unless it is finite, at least 2 by 2, around the probe point, lies at
    // least 98 % on the display and is not far larger than the estimate, too
    // large a part of the display, or far from the estimate.
    [[nodiscard]] std::optional<QRectF> validatedAccessibilityFrame(const QRectF &frame, QPointF hitAt,
                                                                    const QRectF &estimatedFrame) const;

    // A normalised rectangle clamped into the unit square; the zero rectangle
    // for one with a coordinate that is not finite.
    [[nodiscard]] static QRectF clampedUnitRect(const QRectF &rect);
};

} // namespace Tessaline
