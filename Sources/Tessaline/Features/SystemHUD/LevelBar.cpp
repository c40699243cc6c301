#include "Tessaline/Features/SystemHUD/LevelBar.h"

#include "Drawing/Raster.h"
#include "Tessaline/Kit/Glass.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

// Closer than this the fill stands still.
constexpr double restDistance = 1e-4;
constexpr double restSpeed = 1e-3;

} // namespace

LevelBar::LevelBar(QQuickItem *parent) : RasterItem(parent) {}

const Spring &LevelBar::spring()
{
    static const Spring spring = Spring::fromResponse(0.28, 0.85);
    return spring;
}

double LevelBar::fillWidth(double level, double width, double height)
{
    const double share = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    return std::max(height, share * width);
}

double LevelBar::target() const
{
    return std::isfinite(m_level) ? std::clamp(m_level, 0.0, 1.0) : 0.0;
}

void LevelBar::setLevel(double level)
{
    if (m_level == level)
        return;
    m_level = level;
    Q_EMIT levelChanged();
    if (!hasAppeared() || reduceMotion()) {
        settle();
        return;
    }
    m_lastTick = now();
    updateTimeline();
}

void LevelBar::settle()
{
    m_state = {target(), 0};
    Q_EMIT shownLevelChanged();
    updateTimeline();
    repaint();
}

void LevelBar::reduceMotionDidChange()
{
    if (reduceMotion())
        settle();
}

bool LevelBar::wantsFrames() const
{
    return std::abs(m_state.position - target()) > restDistance || std::abs(m_state.velocity) > restSpeed;
}

void LevelBar::timeAdvanced()
{
    if (!wantsFrames())
        return;
    const double tick = time();
    const double dt = std::max(tick - m_lastTick, 0.0);
    m_lastTick = tick;
    m_state = spring().step(m_state, target(), dt);
    if (!wantsFrames())
        m_state = {target(), 0};
    Q_EMIT shownLevelChanged();
    updateTimeline();
    repaint();
}

double LevelBar::bleed() const
{
    // Three standard deviations of the outer glow, cast by the inner one.
    return 3 * (Raster::shadowSigma(innerGlowRadius) + Raster::shadowSigma(outerGlowRadius)) + 1;
}

void LevelBar::paint(QPainter &painter) const
{
    const double w = width();
    const double h = height();
    painter.fillPath(GlassStyle::capsule(QRectF(0, 0, w, h)), QColor::fromRgbF(1, 1, 1, float(trackOpacity)));

    const qreal ratio = painter.device()->devicePixelRatioF();
    const QRectF fill(0, 0, fillWidth(m_state.position, w, h), h);
    const QRectF area = paintRect();
    QImage picture = Raster::layer(area.size(), ratio);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        p.fillPath(GlassStyle::capsule(fill), Qt::white);
    }
    // The two glows, the second cast by the fill with the first.
    QImage inner = Raster::shadow(picture, QColor::fromRgbF(1, 1, 1, float(innerGlowOpacity)), innerGlowRadius);
    {
        QPainter p(&inner);
        p.drawImage(QPointF(0, 0), picture);
    }
    QImage outer = Raster::shadow(inner, QColor::fromRgbF(1, 1, 1, float(outerGlowOpacity)), outerGlowRadius);
    {
        QPainter p(&outer);
        p.drawImage(QPointF(0, 0), inner);
    }
    painter.drawImage(area.topLeft(), outer);
}

} // namespace Tessaline
