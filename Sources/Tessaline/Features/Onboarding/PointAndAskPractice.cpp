#include "Tessaline/Features/Onboarding/PointAndAskPractice.h"

#include "Drawing/Raster.h"
#include "Tessaline/Settings/SettingsChrome.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tessaline {

QColor GuideTrail::aqua()
{
    static const QColor colour = QColor::fromRgbF(0, 0.86f, 1);
    return colour;
}

GuideTrail::Segment GuideTrail::segment(int index)
{
    const double m = std::clamp(double(index) / segmentCount, 0.0, 1.0);
    const double green = m < 0.5 ? 0.525 + (0.682 - 0.525) * (m / 0.5) : 0.682 + (1.0 - 0.682) * ((m - 0.5) / 0.5);
    return {QColor::fromRgbF(0, float(green), 1), m * m * (3 - 2 * m)};
}

namespace {

// The arrow picture: "OnboardingBackground/guide-arrow.png" under the
// resources, drawn by scripts/make-onboarding-pictures with its tip at
// (2, 2). Without the file the same arrow is drawn here, so the guide still
// shows.
constexpr QPointF arrowHotSpot{2, 2};

QImage drawnArrow()
{
    QImage image(QSize(18, 26), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(2, 2);
    arrow.lineTo(2, 20);
    arrow.lineTo(6.5, 16);
    arrow.lineTo(9.5, 23);
    arrow.lineTo(12.5, 21.8);
    arrow.lineTo(9.6, 15);
    arrow.lineTo(15.5, 15);
    arrow.closeSubpath();
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::black);
    painter.drawPath(arrow);
    return image;
}

QImage loadArrow()
{
    const QString root = AppResources::root();
    if (!root.isEmpty()) {
        QImage image(QDir(root).filePath(QStringLiteral("OnboardingBackground/guide-arrow.png")));
        if (!image.isNull())
            return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return drawnArrow();
}

} // namespace

PointAndAskGuideCursor::PointAndAskGuideCursor(QQuickItem *parent) : RasterItem(parent) {}

QPointF PointAndAskGuideCursor::position(double time, QSizeF size)
{
    double inCycle = std::fmod(time, cycle);
    if (inCycle < 0)
        inCycle += cycle;
    const double p = std::min(inCycle / travel, 1.0);
    const double eased = p >= 1 ? 1.0 : (p < 0.5 ? 2 * p * p : 1 - std::pow(2 - 2 * p, 2) / 2);
    const double angle = 2 * std::numbers::pi * eased - std::numbers::pi / 2 + 0.35;
    const double w = size.width();
    const double h = size.height();
    return {0.5 * w + 0.26 * w * std::cos(angle), 0.4 * h + 0.28 * h * std::sin(angle)};
}

QList<QPointF> PointAndAskGuideCursor::trail(double time, QSizeF size)
{
    QList<QPointF> samples;
    samples.reserve(trailSamples);
    for (int k = trailSamples - 1; k >= 0; --k)
        samples << position(time - trailSpan * k / (trailSamples - 1), size);
    return samples;
}

const QImage &PointAndAskGuideCursor::cursorImage()
{
    static const QImage image = loadArrow();
    return image;
}

QPointF PointAndAskGuideCursor::hotSpot()
{
    return arrowHotSpot;
}

QRectF PointAndAskGuideCursor::cursorRect(QPointF point)
{
    const QSizeF natural = cursorImage().size();
    return {point - cursorScale * hotSpot(), natural * cursorScale};
}

double PointAndAskGuideCursor::shownTime() const
{
    return reduceMotion() ? restTime : time();
}

bool PointAndAskGuideCursor::wantsFrames() const
{
    return !reduceMotion();
}

void PointAndAskGuideCursor::reduceMotionDidChange()
{
    repaint();
}

void PointAndAskGuideCursor::appeared()
{
    setTime(now());
}

void PointAndAskGuideCursor::paint(QPainter &painter) const
{
    const QSizeF size(width(), height());
    const double t = shownTime();
    const QRectF area = paintRect();
    const qreal ratio = painter.device()->devicePixelRatioF();
    QImage drawing = Raster::layer(area.size(), ratio);
    {
        QPainter layer(&drawing);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.setRenderHint(QPainter::SmoothPixmapTransform);
        layer.translate(-area.topLeft());
        if (!reduceMotion()) {
            const QList<QPointF> samples = trail(t, size);
            for (int j = 1; j < samples.size(); ++j) {
                const GuideTrail::Segment segment = GuideTrail::segment(j);
                QColor colour = segment.color;
                colour.setAlphaF(float(segment.opacity));
                QPen pen(colour, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
                pen.setMiterLimit(10);
                layer.setPen(pen);
                layer.drawLine(samples.at(j - 1), samples.at(j));
            }
        }
        layer.drawImage(cursorRect(position(t, size)), cursorImage());
    }
    // Two glows without offset: aqua 70 % at radius 5, then 40 % at 12.
    QColor inner = GuideTrail::aqua();
    inner.setAlphaF(0.7f);
    QColor outer = GuideTrail::aqua();
    outer.setAlphaF(0.4f);
    painter.drawImage(area.topLeft(), Raster::shadow(drawing, outer, 12));
    painter.drawImage(area.topLeft(), Raster::shadow(drawing, inner, 5));
    painter.drawImage(area.topLeft(), drawing);
}

} // namespace Tessaline
