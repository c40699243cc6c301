#include "Tessaline/Conversation/WifiBadge.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Tessaline {

WifiBadge::WifiBadge(QQuickItem *parent) : RasterItem(parent) {}

std::array<double, WifiBadge::layerCount> WifiBadge::layerOpacities(bool searching, double elapsed)
{
    std::array<double, layerCount> opacities;
    opacities.fill(1.0);
    if (!searching)
        return opacities;
    opacities.fill(dimmedOpacity);
    const double steps = std::isfinite(elapsed) && elapsed > 0 ? elapsed / stepDuration : 0;
    opacities[std::size_t(std::fmod(std::floor(steps), double(layerCount)))] = 1.0;
    return opacities;
}

void WifiBadge::setSearching(bool searching)
{
    if (m_searching == searching)
        return;
    m_searching = searching;
    m_start = now();
    Q_EMIT badgeChanged();
    updateTimeline();
    repaint();
}

void WifiBadge::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT badgeChanged();
    repaint();
}

void WifiBadge::appeared()
{
    m_start = now();
    updateTimeline();
}

void WifiBadge::paint(QPainter &painter) const
{
    const double side = std::min(width(), height());
    if (!(side > 0))
        return;
    const auto opacities = layerOpacities(m_searching && !reduceMotion(), time() - m_start);
    const QPointF base(width() / 2, height() / 2 + side * 0.3);
    painter.setRenderHint(QPainter::Antialiasing);

    QColor colour = m_color;
    colour.setAlphaF(float(m_color.alphaF() * opacities[0]));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(base, side * 0.085, side * 0.085);

    const double stroke = side * 0.12;
    for (int arc = 1; arc < layerCount; ++arc) {
        const double radius = side * (0.1 + 0.17 * arc);
        colour = m_color;
        colour.setAlphaF(float(m_color.alphaF() * opacities[std::size_t(arc)]));
        QPen pen(colour, stroke, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF box(base.x() - radius, base.y() - radius, 2 * radius, 2 * radius);
        painter.drawArc(box, 45 * 16, 90 * 16);
    }
}

} // namespace Tessaline
