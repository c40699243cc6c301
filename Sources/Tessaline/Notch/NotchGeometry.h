#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace Tessaline::NotchGeometry {

// All geometry here is in logical pixels in global desktop coordinates: the
// origin at the top-left corner of the desktop, y growing downward.
// Rectangles contain their left and top edges, not their right and bottom.

// The panel that carries the notch; the notch hangs from its top centre.
inline constexpr QSizeF panelSize{1160, 680};

// The panel's top-left corner on a screen: centred, at the screen's top edge.
[[nodiscard]] QPointF panelOrigin(const QRectF &screenGeometry);

// A shape of `size` centred on `frame`'s mid x, hanging from its top edge.
[[nodiscard]] QRectF hangingRect(const QRectF &frame, QSizeF size);

[[nodiscard]] bool contains(const QRectF &rect, QPointF point);

// Half the width of the band around the housing in which a top-edge click
// counts: the widest of the visible closed width, the closed width and 250,
// halved, plus 22.
[[nodiscard]] qreal topEdgeHalfWidth(qreal visibleClosedWidth, qreal closedWidth);

// A click on the topmost row of the notch screen within `halfWidth` of its
// centre.
[[nodiscard]] bool isTopEdgeClick(QPointF location, const QRectF &notchScreen, qreal halfWidth);

// A click that must not close the open notch because it lands on or right by
// it: within 8 points of the drawn notch (while a drawn size is known), or
// on the top two points of the notch screen within the top-edge band.
[[nodiscard]] bool isByTheNotch(QPointF location, const std::optional<QRectF> &panelFrame, QSizeF drawnSize,
                                const std::optional<QRectF> &notchScreen, qreal halfWidth);

} // namespace Tessaline::NotchGeometry
