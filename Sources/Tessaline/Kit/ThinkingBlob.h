#pragma once

#include "Drawing/RasterItem.h"

#include <array>

namespace Tessaline {

// The small mark that says the assistant is working: three soft white drops
// that wander, swell and merge into one liquid blob over a blue halo, in a
// 42 × 16 box. Every frame is a function of the clock alone, so two blobs
// move in step. Under reduce motion three still dots (white 0.6, 5 points,
// 3 apart, a 21 × 16 row) take its place.
class ThinkingBlob : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    struct Drop
    {
        double x;
        double y;
        double radius;
    };
    // The three drops at time `t` (seconds) in a w × h canvas:
    //   r = h (0.3 + 0.05 sin(2.2 t + 1.7 i))
    //   x = w / 2 + 0.22 w sin(2.1 i + t (1.1 + 0.35 i))
    //   y = h / 2 + 0.14 h cos(1.3 i + t (1.4 + 0.25 i))
    [[nodiscard]] static std::array<Drop, 3> drops(double t, double w, double h);

    static constexpr double canvasWidth = 42;
    static constexpr double canvasHeight = 16;
    static constexpr double blobBlur = 3;
    static constexpr double glowBlur = 5;
    static constexpr double dotSize = 5;
    static constexpr double dotSpacing = 3;

    explicit ThinkingBlob(QQuickItem *parent = nullptr);

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override { return !reduceMotion(); }
    void reduceMotionDidChange() override;

private:
    void updateImplicitSize();
};

} // namespace Tessaline
