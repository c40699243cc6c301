#include "Tessaline/Features/ScreenAwareness/ScreenAwarenessTheme.h"

#include "Drawing/Raster.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numeric>

namespace Tessaline {

QList<ScreenAwarenessTheme::GlowShadow> ScreenAwarenessTheme::targetGlow()
{
    QColor accentAt95 = accent();
    accentAt95.setAlphaF(0.95f);
    QColor accentAt60 = accent();
    accentAt60.setAlphaF(0.6f);
    QColor accentAt32 = accent();
    accentAt32.setAlphaF(0.32f);
    return {{QColor::fromRgbF(0, 0, 0, 0.7f), 2.5}, {accentAt95, 3}, {accentAt60, 9}, {accentAt32, 18}};
}

MarchingRoundedBorder::MarchingRoundedBorder(QQuickItem *parent) : RasterItem(parent) {}

void MarchingRoundedBorder::changed()
{
    Q_EMIT styleChanged();
    updateTimeline();
    repaint();
}

void MarchingRoundedBorder::setCornerRadius(double value)
{
    if (m_cornerRadius != value) {
        m_cornerRadius = value;
        changed();
    }
}

void MarchingRoundedBorder::setColor(const QColor &value)
{
    if (m_color != value) {
        m_color = value;
        changed();
    }
}

void MarchingRoundedBorder::setLineWidth(double value)
{
    if (m_lineWidth != value) {
        m_lineWidth = value;
        changed();
    }
}

void MarchingRoundedBorder::setDashPattern(const QList<qreal> &value)
{
    if (m_dashPattern != value) {
        m_dashPattern = value;
        changed();
    }
}

void MarchingRoundedBorder::setCycleDuration(double value)
{
    if (m_cycleDuration != value) {
        m_cycleDuration = value;
        changed();
    }
}

void MarchingRoundedBorder::setGlows(bool value)
{
    if (m_glows != value) {
        m_glows = value;
        changed();
    }
}

double MarchingRoundedBorder::dashPhase(double time, double cycleDuration, const QList<qreal> &pattern,
                                        bool reduceMotion)
{
    const double length = std::accumulate(pattern.begin(), pattern.end(), 0.0);
    if (reduceMotion || pattern.isEmpty() || length <= 0 || !(cycleDuration > 0))
        return 0;
    const double p = std::fmod(time, cycleDuration);
    return -(p / cycleDuration) * length;
}

bool MarchingRoundedBorder::wantsFrames() const
{
    return !reduceMotion() && !m_dashPattern.isEmpty() && isVisible();
}

void MarchingRoundedBorder::reduceMotionDidChange()
{
    updateTimeline();
    repaint();
}

double MarchingRoundedBorder::bleed() const
{
    return m_glows ? 36 : 0;
}

void MarchingRoundedBorder::paint(QPainter &painter) const
{
    const QRectF frame(0, 0, width(), height());
    const double inset = m_lineWidth / 2;
    QPainterPath path;
    path.addRoundedRect(frame.adjusted(inset, inset, -inset, -inset), m_cornerRadius, m_cornerRadius);
    QPen pen(m_color, m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    const double phase = dashPhase(now(), m_cycleDuration, m_dashPattern, reduceMotion());
    const double length = std::accumulate(m_dashPattern.begin(), m_dashPattern.end(), 0.0);
    if (!m_dashPattern.isEmpty() && length > 0 && m_lineWidth > 0) {
        // Qt's dashes are in units of the line width, its offset too.
        QList<qreal> dashes;
        for (qreal entry : m_dashPattern)
            dashes << entry / m_lineWidth;
        if (dashes.size() % 2)
            dashes << dashes;
        pen.setDashPattern(dashes);
        pen.setDashOffset(phase / m_lineWidth);
    }
    const auto stroke = [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.strokePath(path, pen);
    };
    if (m_glows) {
        const double margin = bleed();
        const QSizeF size = frame.size() + QSizeF(2 * margin, 2 * margin);
        QImage layer = Raster::layer(size, painter.device()->devicePixelRatioF());
        {
            QPainter p(&layer);
            p.translate(margin, margin);
            stroke(p);
        }
        for (const ScreenAwarenessTheme::GlowShadow &glow : ScreenAwarenessTheme::targetGlow())
            painter.drawImage(QPointF(-margin, -margin), Raster::shadow(layer, glow.color, glow.radius));
    }
    stroke(painter);
}

} // namespace Tessaline
