#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>

#include <vector>

namespace Tessaline::Platform::X11Coordinates {

// One screen's scale: its logical geometry and its device-pixel ratio. Qt
// keeps a screen's top-left corner at the same place in logical and in
// device pixels and scales from there.
struct ScreenScale
{
    QRect logicalGeometry;
    qreal devicePixelRatio = 1.0;
};

// A point of the X server (device pixels, root-window coordinates) in Qt's
// logical global coordinates, scaled by the screen that holds it.
[[nodiscard]] QPointF logicalFromNative(QPointF native, const std::vector<ScreenScale> &screens);

// A rectangle of the X server in logical global coordinates, scaled by the
// screen that holds its top-left corner.
[[nodiscard]] QRectF logicalFromNative(const QRectF &native, const std::vector<ScreenScale> &screens);

// The screens Qt knows right now. Main thread only.
[[nodiscard]] std::vector<ScreenScale> currentScreens();

// A window-local logical rectangle in device pixels, grown outward to whole
// pixels so the region never loses a sliver of the shape it covers.
[[nodiscard]] QRect toDevicePixels(const QRectF &logical, qreal devicePixelRatio);

} // namespace Tessaline::Platform::X11Coordinates
