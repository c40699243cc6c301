#pragma once

#include "Drawing/RasterItem.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The glowing trail's colours.
namespace GuideTrail {
// sRGB (0, 0.86, 1).
[[nodiscard]] QColor aqua();

struct Segment
{
    QColor color;   // opaque
    double opacity; // 0…1
};
// Segment `index` (1…30) of the trail, oldest first: blue (0, 0.525, 1)
// through (0, 0.682, 1) at the middle to cyan, opacity m²(3 − 2m) with
// m = index ÷ 30.
[[nodiscard]] Segment segment(int index);
inline constexpr int segmentCount = 30;
} // namespace GuideTrail

// The arrow that circles the practice photograph: the project's own arrow
// picture (the desktop's pointer is a theme image, so a shipped one looks
// the same everywhere), its tip at a known spot, drawn 1.35 times its size
// on the guide path with a glowing trail of the last half second. Its time is
// the display timeline's (seconds since 1 January 2001, at most 60 frames a
// second), so every guide on screen is in step; under reduce motion it rests
// at 2.4 s with no trail and no frames. Decorative.
class PointAndAskGuideCursor : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    static constexpr double cycle = 3.5;
    static constexpr double travel = 2.4;
    static constexpr double restTime = 2.4;
    static constexpr double trailSpan = 0.5;
    static constexpr int trailSamples = 31;
    static constexpr double cursorScale = 1.35;
    static constexpr double frameInterval = 1.0 / 60;
    static constexpr double strokeWidth = 3;

    explicit PointAndAskGuideCursor(QQuickItem *parent = nullptr);

    // The guide path: once round an ellipse centred at (0.5 W, 0.4 H), radii
    // 0.26 W and 0.28 H, clockwise on screen in 2.4 s with a quadratic
    // ease-in-out, then 1.1 s at rest where it started.
    [[nodiscard]] static QPointF position(double time, QSizeF size);
    // The trail's 31 samples at t − 0.5 k ÷ 30 for k = 30 … 0, oldest first.
    [[nodiscard]] static QList<QPointF> trail(double time, QSizeF size);
    // The arrow picture and its tip, in the picture's pixels (one a point).
    [[nodiscard]] static const QImage &cursorImage();
    [[nodiscard]] static QPointF hotSpot();
    // Where the arrow picture is drawn for a tip at `point`.
    [[nodiscard]] static QRectF cursorRect(QPointF point);

    // The time the picture shows: 2.4 under reduce motion.
    [[nodiscard]] double shownTime() const;

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] double bleed() const override { return 24; }
    [[nodiscard]] bool wantsFrames() const override;
    [[nodiscard]] double minimumFrameInterval() const override { return frameInterval; }
    void reduceMotionDidChange() override;
    void appeared() override;
};

} // namespace Tessaline
