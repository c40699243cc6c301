#include "Tessaline/Kit/WelcomeNotchSweepGlow.h"

#include "Tessaline/Kit/Palette.h"
#include "Drawing/Raster.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace Tessaline {

namespace {

QColor azure(double opacity)
{
    return Palette::withOpacity(Palette::azure(), opacity);
}

// The outline stroked `width` wide in `color`, with the shadow it casts,
// over `area`.
QImage strokeWithShadow(const QRectF &area, qreal ratio, const QPainterPath &outline, double width,
                        const QColor &color, const QColor &shadowColor, double shadowRadius)
{
    QImage stroke = Raster::layer(area.size(), ratio);
    {
        QPainter p(&stroke);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        p.strokePath(outline, QPen(color, width));
    }
    QImage result = Raster::shadow(stroke, shadowColor, shadowRadius);
    QPainter p(&result);
    p.drawImage(QPointF(0, 0), stroke);
    return result;
}

// The band of light `size` large centred at `centre`, shown only where the
// outline, stroked `maskWidth` wide, runs; painted over `region` only.
void paintMaskedBand(QPainter &p, const QRectF &region, qreal scale, const QPainterPath &outline, double maskWidth,
                     QPointF centre, QSizeF size)
{
    // The mask at the layer's own resolution (`scale` pixels a point).
    QImage mask(QSize(std::max(1, int(std::ceil(region.width() * scale))), std::max(1, int(std::ceil(region.height() * scale)))),
                QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter m(&mask);
        m.setRenderHint(QPainter::Antialiasing);
        m.scale(scale, scale);
        m.translate(-region.topLeft());
        m.strokePath(outline, QPen(Qt::black, maskWidth));
    }
    const QRectF band(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    QLinearGradient light(band.topLeft(), band.topRight());
    light.setStops(WelcomeNotchSweepGlow::bandStops());
    p.save();
    p.translate(-region.topLeft());
    p.fillRect(band, light);
    p.restore();
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QRectF(QPointF(0, 0), region.size()), mask, QRectF(mask.rect()));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace

double WelcomeNotchSweepGlow::phase(double time, double cycleDuration)
{
    if (!(cycleDuration > 0) || !std::isfinite(time))
        return 0;
    double remainder = std::fmod(time, cycleDuration);
    if (remainder < 0)
        remainder += cycleDuration;
    const double result = remainder / cycleDuration;
    return result >= 1 ? 0 : result;
}

double WelcomeNotchSweepGlow::bandWidth(double width)
{
    return std::max(0.32 * width, 72.0);
}

double WelcomeNotchSweepGlow::bandCentre(double phase, double width)
{
    const double b = bandWidth(width);
    return -b / 2 + phase * (width + 2 * b);
}

QGradientStops WelcomeNotchSweepGlow::bandStops()
{
    return {{0, Qt::transparent},
            {0.25, azure(0.42)},
            {0.5, QColor::fromRgbF(1, 1, 1, 0.95f)},
            {0.75, azure(0.62)},
            {1, Qt::transparent}};
}

// Hidden whenever the onboarding's welcome is not on, while the notch it
// covers changes size at every frame of an opening.
WelcomeNotchSweepGlow::WelcomeNotchSweepGlow(QQuickItem *parent) : RasterItem(parent)
{
    setDrawnWhileHidden(false);
}

void WelcomeNotchSweepGlow::setFlare(double flare)
{
    if (m_corners.flare == flare)
        return;
    m_corners.flare = flare;
    Q_EMIT glowChanged();
    repaint();
}

void WelcomeNotchSweepGlow::setBase(double base)
{
    if (m_corners.base == base)
        return;
    m_corners.base = base;
    Q_EMIT glowChanged();
    repaint();
}

void WelcomeNotchSweepGlow::setCycleDuration(double duration)
{
    if (m_cycleDuration == duration)
        return;
    m_cycleDuration = duration;
    Q_EMIT glowChanged();
    repaint();
}

void WelcomeNotchSweepGlow::paint(QPainter &painter) const
{
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QRectF area = paintRect();
    const double w = width();
    const double h = height();
    const QPainterPath outline = NotchOutline::path(QRectF(0, 0, w, h), m_corners);
    // The steady outline (the still glow, or the sweep's faint base) only
    // changes with the shape: it is kept between frames.
    const bool still = reduceMotion();
    const QString key = QStringLiteral("%1x%2 %3/%4 @%5 %6").arg(w).arg(h).arg(m_corners.flare).arg(m_corners.base).arg(ratio).arg(still);
    if (key != m_outlineKey) {
        m_outlineLayer = still ? strokeWithShadow(area, ratio, outline, 2, azure(0.72), azure(0.5), 10)
                               : strokeWithShadow(area, ratio, outline, 1.5, azure(0.24), azure(0.28), 8);
        m_outlineKey = key;
    }
    painter.drawImage(area.topLeft(), m_outlineLayer);
    if (still)
        return;

    const double b = bandWidth(w);
    const QPointF centre(bandCentre(phase(time(), m_cycleDuration), w), h / 2);
    // Only the band's own stretch of the outline can light up.
    constexpr double softBlur = 11;
    const QRectF reach = QRectF(centre.x() - b / 2, -22, b, h + 44).adjusted(-6 - 3 * softBlur, -6 - 3 * softBlur,
                                                                           6 + 3 * softBlur, 6 + 3 * softBlur);
    const QRectF region = reach.intersected(area);
    if (region.isEmpty())
        return;
    const QImage sharp = [&] {
        QImage layer = Raster::layer(region.size(), ratio);
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        paintMaskedBand(p, region, ratio, outline, 3, centre, QSizeF(b, h + 32));
        return layer;
    }();
    painter.drawImage(region.topLeft(), sharp);
    const QImage soft = Raster::softLayer(region.size(), ratio, softBlur, [&](QPainter &p) {
        paintMaskedBand(p, region, p.transform().m11(), outline, 12, centre, QSizeF(b, h + 44));
    });
    painter.setOpacity(0.72);
    painter.drawImage(QRectF(region.topLeft(), region.size()), soft,
                      QRectF(QPointF(0, 0), region.size() * soft.devicePixelRatio()));
    painter.setOpacity(1);
}

} // namespace Tessaline
