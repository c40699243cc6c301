#include "Tessaline/Notch/NotchGeometry.h"

#include <algorithm>
#include <cmath>

namespace Tessaline::NotchGeometry {

namespace {
constexpr qreal minimumBandWidth = 250;
constexpr qreal bandMargin = 22;
constexpr qreal drawnNotchMargin = 8;
constexpr qreal housingRows = 2;
} // namespace

QPointF panelOrigin(const QRectF &screenGeometry)
{
    return {screenGeometry.center().x() - panelSize.width() / 2, screenGeometry.top()};
}

QRectF hangingRect(const QRectF &frame, QSizeF size)
{
    return {frame.center().x() - size.width() / 2, frame.top(), size.width(), size.height()};
}

bool contains(const QRectF &rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

qreal topEdgeHalfWidth(qreal visibleClosedWidth, qreal closedWidth)
{
    return std::max({visibleClosedWidth, closedWidth, minimumBandWidth}) / 2 + bandMargin;
}

bool isTopEdgeClick(QPointF location, const QRectF &notchScreen, qreal halfWidth)
{
    const qreal top = notchScreen.top();
    if (location.y() < top || location.y() >= top + 1)
        return false;
    if (location.x() < notchScreen.left() || location.x() >= notchScreen.right())
        return false;
    return std::abs(location.x() - notchScreen.center().x()) <= halfWidth;
}

bool isByTheNotch(QPointF location, const std::optional<QRectF> &panelFrame, QSizeF drawnSize,
                  const std::optional<QRectF> &notchScreen, qreal halfWidth)
{
    if (panelFrame && drawnSize.width() > 0 && drawnSize.height() > 0) {
        const QRectF near = hangingRect(*panelFrame, drawnSize)
                                .adjusted(-drawnNotchMargin, -drawnNotchMargin, drawnNotchMargin, drawnNotchMargin);
        if (contains(near, location))
            return true;
    }
    if (notchScreen && location.y() <= notchScreen->top() + housingRows)
        return std::abs(location.x() - notchScreen->center().x()) <= halfWidth;
    return false;
}

} // namespace Tessaline::NotchGeometry
