#include "Tessaline/Kit/AskCloudBackground.h"

#include "Drawing/Raster.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Tessaline {

AskCloudBackground::AskCloudBackground(QQuickItem *parent) : RasterItem(parent) {}

std::array<AskCloudBackground::Cloud, 3> AskCloudBackground::clouds(QSizeF size, double t)
{
    const double w = size.width();
    const double h = size.height();
    const double p1 = std::sin(1.5 * t);
    const double p2 = std::sin(1.15 * t + 1.2);
    return {
        Cloud{QColor::fromRgbF(0.25f, 0.59f, 1.0f, 0.65f), QPointF(w * (0.32 + 0.22 * p1), h * 0.30),
              QSizeF(w * 0.95, h * 1.1), 10},
        Cloud{QColor::fromRgbF(0.06f, 0.84f, 0.98f, 0.48f), QPointF(w * (0.85 + 0.18 * p2), h * 0.35),
              QSizeF(w * 0.62, h * 0.85), 9},
        Cloud{QColor::fromRgbF(0.10f, 0.94f, 0.78f, 0.30f), QPointF(w * (0.72 - 0.16 * p1), h * 0.95),
              QSizeF(w * 0.45, h * 0.70), 9},
    };
}

void AskCloudBackground::reduceMotionDidChange()
{
    updateTimeline();
    repaint();
}

void AskCloudBackground::paint(QPainter &painter) const
{
    const QSizeF size(width(), height());
    const double t = reduceMotion() ? 0 : now();
    const qreal ratio = painter.device()->devicePixelRatioF();

    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(QPointF(0, 0), size), size.height() / 2, size.height() / 2);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(capsule);

    QLinearGradient ground(QPointF(0, 0), QPointF(size.width(), size.height()));
    ground.setColorAt(0, QColor::fromRgbF(0.04f, 0.29f, 0.90f));
    ground.setColorAt(1, QColor::fromRgbF(0.10f, 0.47f, 0.98f));
    painter.fillRect(QRectF(QPointF(0, 0), size), ground);

    for (const Cloud &cloud : clouds(size, t)) {
        const QImage soft = Raster::softLayer(size, ratio, cloud.blur, [&cloud](QPainter &layer) {
            layer.setRenderHint(QPainter::Antialiasing);
            layer.setPen(Qt::NoPen);
            layer.setBrush(cloud.color);
            layer.drawEllipse(cloud.centre, cloud.size.width() / 2, cloud.size.height() / 2);
        });
        painter.drawImage(QRectF(QPointF(0, 0), size), soft);
    }
}

} // namespace Tessaline
