#include "Tessaline/Kit/NotchOutline.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

// From the current point, a line towards `corner` and the arc of `radius`
// tangent to the line current → corner and to the line corner → `next`.
void addTangentArc(QPainterPath &path, QPointF corner, QPointF next, double radius)
{
    const QPointF current = path.currentPosition();
    const QPointF toCurrent = current - corner;
    const QPointF toNext = next - corner;
    const double lengthCurrent = std::hypot(toCurrent.x(), toCurrent.y());
    const double lengthNext = std::hypot(toNext.x(), toNext.y());
    if (radius <= 0 || lengthCurrent < 1e-9 || lengthNext < 1e-9) {
        path.lineTo(corner);
        return;
    }
    const QPointF u = toCurrent / lengthCurrent;
    const QPointF v = toNext / lengthNext;
    const double cosine = std::clamp(u.x() * v.x() + u.y() * v.y(), -1.0, 1.0);
    const double angle = std::acos(cosine);
    if (angle < 1e-9 || angle > M_PI - 1e-9) {
        path.lineTo(corner);
        return;
    }
    const double tangentDistance = radius / std::tan(angle / 2);
    const QPointF start = corner + u * tangentDistance;
    const QPointF end = corner + v * tangentDistance;
    QPointF bisector = u + v;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = corner + bisector * (radius / std::sin(angle / 2));
    // Qt measures arc angles counter-clockwise on screen: y grows downward.
    const auto screenAngle = [&](QPointF p) { return qRadiansToDegrees(std::atan2(-(p.y() - centre.y()), p.x() - centre.x())); };
    const double from = screenAngle(start);
    double sweep = screenAngle(end) - from;
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    path.lineTo(start);
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), from, sweep);
}

} // namespace

NotchOutline::Corners NotchOutline::fittedCorners(const QRectF &rect, Corners corners)
{
    const double flare = std::min(std::min(std::max(corners.flare, 0.0), rect.width() / 2), rect.height());
    const double innerWidth = rect.width() - 2 * flare;
    const double base = std::min(std::min(std::max(corners.base, 0.0), innerWidth / 2), rect.height() - flare);
    return {flare, std::max(base, 0.0)};
}

QPainterPath NotchOutline::path(const QRectF &rect, Corners corners)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return path;
    const Corners fitted = fittedCorners(rect, corners);
    const double f = fitted.flare;
    const double b = fitted.base;
    const double innerLeft = rect.left() + f;
    const double innerRight = rect.right() - f;
    path.moveTo(rect.topLeft());
    addTangentArc(path, QPointF(innerLeft, rect.top()), QPointF(innerLeft, rect.bottom()), f);
    addTangentArc(path, QPointF(innerLeft, rect.bottom()), QPointF(innerRight, rect.bottom()), b);
    addTangentArc(path, QPointF(innerRight, rect.bottom()), QPointF(innerRight, rect.top()), b);
    addTangentArc(path, QPointF(innerRight, rect.top()), QPointF(rect.right(), rect.top()), f);
    path.lineTo(rect.topRight());
    path.closeSubpath();
    return path;
}

NotchOutline::NotchOutline(QQuickItem *parent) : RasterItem(parent) {}

void NotchOutline::setFlare(double flare)
{
    if (m_corners.flare == flare)
        return;
    m_corners.flare = flare;
    Q_EMIT shapeChanged();
    repaint();
}

void NotchOutline::setBase(double base)
{
    if (m_corners.base == base)
        return;
    m_corners.base = base;
    Q_EMIT shapeChanged();
    repaint();
}

void NotchOutline::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT shapeChanged();
    repaint();
}

void NotchOutline::setStrokeWidth(double width)
{
    if (m_strokeWidth == width)
        return;
    m_strokeWidth = std::max(width, 0.0);
    Q_EMIT shapeChanged();
    repaint();
}

void NotchOutline::paint(QPainter &painter) const
{
    const QPainterPath outline = path(QRectF(0, 0, width(), height()), m_corners);
    if (m_strokeWidth > 0)
        painter.strokePath(outline, QPen(m_color, m_strokeWidth));
    else
        painter.fillPath(outline, m_color);
}

QRectF NotchEdgeSeal::rect(const QRectF &frame, double flare)
{
    return QRectF(frame.left() + flare, frame.top(), std::max(frame.width() - 2 * flare, 0.0),
                  std::min(frame.height(), 1.0));
}

NotchEdgeSeal::NotchEdgeSeal(QQuickItem *parent) : RasterItem(parent) {}

void NotchEdgeSeal::setFlare(double flare)
{
    if (m_flare == flare)
        return;
    m_flare = flare;
    Q_EMIT flareChanged();
    repaint();
}

void NotchEdgeSeal::paint(QPainter &painter) const
{
    const QRectF band = rect(QRectF(0, 0, width(), height()), m_flare);
    if (band.width() > 0 && band.height() > 0)
        painter.fillRect(band, Qt::black);
}

} // namespace Tessaline
