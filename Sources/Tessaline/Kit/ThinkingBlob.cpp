#include "Tessaline/Kit/ThinkingBlob.h"

#include "Tessaline/Kit/Palette.h"
#include "Drawing/Raster.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Tessaline {

std::array<ThinkingBlob::Drop, 3> ThinkingBlob::drops(double t, double w, double h)
{
    std::array<Drop, 3> result{};
    for (int i = 0; i < 3; ++i) {
        result[size_t(i)] = {w / 2 + w * 0.22 * std::sin(2.1 * i + t * (1.1 + 0.35 * i)),
                             h / 2 + h * 0.14 * std::cos(1.3 * i + t * (1.4 + 0.25 * i)),
                             h * (0.3 + 0.05 * std::sin(2.2 * t + 1.7 * i))};
    }
    return result;
}

ThinkingBlob::ThinkingBlob(QQuickItem *parent) : RasterItem(parent)
{
    updateImplicitSize();
}

void ThinkingBlob::updateImplicitSize()
{
    const double naturalDots = 3 * dotSize + 2 * dotSpacing;
    setImplicitSize(reduceMotion() ? naturalDots : canvasWidth, canvasHeight);
}

void ThinkingBlob::reduceMotionDidChange()
{
    updateImplicitSize();
}

void ThinkingBlob::paint(QPainter &painter) const
{
    const double w = width();
    const double h = height();
    if (reduceMotion()) {
        const double row = 3 * dotSize + 2 * dotSpacing;
        const double left = (w - row) / 2;
        const double top = (h - dotSize) / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.6f));
        for (int i = 0; i < 3; ++i)
            painter.drawEllipse(QRectF(left + i * (dotSize + dotSpacing), top, dotSize, dotSize));
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    QPainterPath circles;
    circles.setFillRule(Qt::WindingFill);
    for (const Drop &drop : drops(time(), w, h))
        circles.addEllipse(QRectF(drop.x - drop.radius, drop.y - drop.radius, 2 * drop.radius, 2 * drop.radius));

    // The halo: the same circles in azure, blurred further.
    QImage glow = Raster::layer(QSizeF(w, h), ratio);
    {
        QPainter p(&glow);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(circles, Palette::withOpacity(Palette::azure(), 0.9));
    }
    Raster::blur(glow, glowBlur);
    // The blob: white circles blurred, then cut at half alpha, so drops that
    // come close enough melt into one shape.
    QImage blob = Raster::layer(QSizeF(w, h), ratio);
    {
        QPainter p(&blob);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(circles, Qt::white);
    }
    Raster::blur(blob, blobBlur);
    Raster::alphaThreshold(blob, 0.5, 1, QColor::fromRgbF(1, 1, 1, 0.85f));
    painter.drawImage(QPointF(0, 0), glow);
    painter.drawImage(QPointF(0, 0), blob);
}

} // namespace Tessaline
