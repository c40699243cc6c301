#include "Halcyon/VoiceRing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Halcyon {

VoiceRing::Geometry VoiceRing::geometry(double size, State state, double level)
{
    if (!(size > 0))
        return {};
    const double l = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    // Only a voice that sounds moves the ring.
    const double swell = (state == State::speaking || state == State::listening) ? l : 0;
    const double lineWidth = size * (0.09 + 0.05 * swell);
    const double radius = std::min(size * (0.3 + 0.12 * swell), (size - lineWidth) / 2);
    return {radius, lineWidth};
}

VoiceRing::VoiceRing(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void VoiceRing::changed()
{
    Q_EMIT ringChanged();
    update();
}

void VoiceRing::setType(Type type)
{
    if (m_type == type)
        return;
    m_type = type;
    changed();
}

void VoiceRing::setVoiceState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    changed();
}

void VoiceRing::setLevel(double level)
{
    if (m_level == level)
        return;
    m_level = level;
    changed();
}

void VoiceRing::setSize(double size)
{
    if (m_size == size)
        return;
    m_size = size;
    setImplicitSize(size, size);
    changed();
}

void VoiceRing::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    changed();
}

void VoiceRing::paint(QPainter *painter)
{
    const double side = std::min({m_size, width(), height()});
    const Geometry ring = geometry(side, m_state, m_level);
    if (ring.radius <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    const QColor ink = m_type == Type::mono ? QColor(Qt::white) : m_color;
    if (m_type == Type::ring) {
        QColor halo = ink;
        halo.setAlphaF(0.25);
        painter->setPen(QPen(halo, ring.lineWidth * 2));
        painter->drawEllipse(centre, ring.radius, ring.radius);
    }
    painter->setPen(QPen(ink, ring.lineWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(centre, ring.radius, ring.radius);
}

} // namespace Halcyon
