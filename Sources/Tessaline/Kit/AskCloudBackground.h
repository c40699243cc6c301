#pragma once

#include "Drawing/RasterItem.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>

#include <array>

namespace Tessaline {

// The ask pill's fill: a blue gradient with three soft light clouds
// drifting across it, inside a capsule. It redraws at most 30 times a
// second; under reduce motion it is the still picture of time 0.
class AskCloudBackground : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    struct Cloud
    {
        QColor color;
        // Centre and size in points within the item.
        QPointF centre;
        QSizeF size;
        double blur = 0;
    };

    static constexpr double frameInterval = 1.0 / 30;

    explicit AskCloudBackground(QQuickItem *parent = nullptr);

    // The three clouds of an item `size` large at time `t` (seconds since
    // 1 January 2001 UTC), back to front.
    [[nodiscard]] static std::array<Cloud, 3> clouds(QSizeF size, double t);

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override { return !reduceMotion(); }
    [[nodiscard]] double minimumFrameInterval() const override { return frameInterval; }
    void reduceMotionDidChange() override;
};

} // namespace Tessaline
