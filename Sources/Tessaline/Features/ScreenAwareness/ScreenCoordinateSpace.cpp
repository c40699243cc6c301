#include "Tessaline/Features/ScreenAwareness/ScreenCoordinateSpace.h"

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

bool isFinite(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
}

double area(const QRectF &rect)
{
    return rect.width() * rect.height();
}

// The intersection of two rectangles; nothing where they share no point.
std::optional<QRectF> intersection(const QRectF &a, const QRectF &b)
{
    const double x0 = std::max(a.left(), b.left());
    const double y0 = std::max(a.top(), b.top());
    const double x1 = std::min(a.right(), b.right());
    const double y1 = std::min(a.bottom(), b.bottom());
    if (x1 < x0 || y1 < y0)
        return std::nullopt;
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

} // namespace

bool ScreenCoordinateSpace::matchesCaptureAspect(QSizeF pictureSize, double tolerance) const
{
    const auto positive = [](double side) { return std::isfinite(side) && side > 0; };
    if (!positive(displayBounds.width()) || !positive(displayBounds.height()) || !positive(pictureSize.width())
        || !positive(pictureSize.height()))
        return false;
    const double a = displayBounds.width() / displayBounds.height();
    const double b = pictureSize.width() / pictureSize.height();
    return std::abs(a - b) / a <= tolerance;
}

std::optional<QRectF> ScreenCoordinateSpace::validatedAccessibilityFrame(const QRectF &frame, QPointF hitAt,
                                                                         const QRectF &estimatedFrame) const
{
    const QRectF &f = frame;
    const QRectF &e = estimatedFrame;
    const QRectF &d = displayBounds;
    if (!isFinite(f) || !isFinite(e))
        return std::nullopt;
    if (f.width() < 2 || f.height() < 2 || e.width() <= 0 || e.height() <= 0)
        return std::nullopt;
    const QRectF grown = f.adjusted(-1, -1, 1, 1);
    if (hitAt.x() < grown.left() || hitAt.x() > grown.right() || hitAt.y() < grown.top() || hitAt.y() > grown.bottom())
        return std::nullopt;
    const std::optional<QRectF> onDisplay = intersection(f, d);
    if (!onDisplay || onDisplay->isEmpty())
        return std::nullopt;
    if (area(f) <= 0 || area(*onDisplay) / area(f) < 0.98)
        return std::nullopt;
    if (f.width() > std::min(std::max(8 * e.width(), 420.0), 0.5 * d.width()))
        return std::nullopt;
    if (f.height() > std::min(std::max(8 * e.height(), 180.0), 0.5 * d.height()))
        return std::nullopt;
    if (area(f) > 0.12 * d.width() * d.height())
        return std::nullopt;
    const QPointF offset = f.center() - e.center();
    const double diagonal = std::hypot(e.width(), e.height());
    if (std::hypot(offset.x(), offset.y()) > std::max(5 * diagonal, 240.0))
        return std::nullopt;
    return onDisplay;
}

QRectF ScreenCoordinateSpace::clampedUnitRect(const QRectF &rect)
{
    if (!isFinite(rect))
        return {};
    const double x0 = std::min(std::max(rect.left(), 0.0), 1.0);
    const double y0 = std::min(std::max(rect.top(), 0.0), 1.0);
    const double x1 = std::min(std::max(rect.right(), x0), 1.0);
    const double y1 = std::min(std::max(rect.bottom(), y0), 1.0);
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

} // namespace Tessaline
