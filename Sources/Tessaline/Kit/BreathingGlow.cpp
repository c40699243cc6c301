#include "Tessaline/Kit/BreathingGlow.h"

#include "Drawing/Raster.h"
#include "Tessaline/Motion/NotchAnim.h"

#include <QPainter>

namespace Tessaline {

double BreathingGlow::opacity(double intensity, bool animated, double pulse)
{
    if (!animated)
        return stillShare * intensity;
    return intensity * (restingShare + (1 - restingShare) * std::clamp(pulse, 0.0, 1.0));
}

BreathingGlow::BreathingGlow(QQuickItem *parent) : RasterItem(parent) {}

void BreathingGlow::changed()
{
    Q_EMIT glowChanged();
    updateTimeline();
    repaint();
}

void BreathingGlow::setFlare(double flare)
{
    if (m_corners.flare != flare) {
        m_corners.flare = flare;
        changed();
    }
}

void BreathingGlow::setBase(double base)
{
    if (m_corners.base != base) {
        m_corners.base = base;
        changed();
    }
}

void BreathingGlow::setIntensity(double intensity)
{
    if (m_intensity != intensity) {
        m_intensity = intensity;
        changed();
    }
}

void BreathingGlow::setPeriod(double period)
{
    if (m_period != period) {
        m_period = period;
        changed();
    }
}

void BreathingGlow::setAnimated(bool animated)
{
    if (m_animated != animated) {
        m_animated = animated;
        changed();
    }
}

void BreathingGlow::setTint(const QColor &tint)
{
    if (m_tint != tint) {
        m_tint = tint;
        changed();
    }
}

double BreathingGlow::pulse() const
{
    return m_breathing ? Ease::repeating(time() - m_breathStart, m_period, true) : 0.0;
}

bool BreathingGlow::wantsFrames() const
{
    return m_breathing && m_animated && m_intensity > 0;
}

void BreathingGlow::appeared()
{
    // The breath is started once, when the glow is first shown.
    if (m_animated) {
        m_breathing = true;
        m_breathStart = now();
        setTime(m_breathStart);
    }
}

void BreathingGlow::timeAdvanced()
{
    Q_EMIT glowChanged();
    repaint();
}

void BreathingGlow::paint(QPainter &painter) const
{
    const double alpha = glowOpacity();
    if (!(alpha > 0))
        return;
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QRectF area = paintRect();
    const QString key = QStringLiteral("%1x%2 %3/%4 %5 @%6")
                            .arg(width())
                            .arg(height())
                            .arg(m_corners.flare)
                            .arg(m_corners.base)
                            .arg(m_tint.name(QColor::HexArgb))
                            .arg(ratio);
    if (key != m_cacheKey || m_cache.isNull()) {
        m_cache = Raster::layer(area.size(), ratio);
        QPainter layer(&m_cache);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.translate(-area.topLeft());
        layer.fillPath(NotchOutline::path(QRectF(0, 0, width(), height()), m_corners), m_tint);
        layer.end();
        Raster::blur(m_cache, blurRadius);
        m_cacheKey = key;
    }
    painter.setOpacity(std::min(alpha, 1.0));
    painter.drawImage(area.topLeft(), m_cache);
    painter.setOpacity(1);
}

} // namespace Tessaline
