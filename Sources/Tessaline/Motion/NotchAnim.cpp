#include "Tessaline/Motion/NotchAnim.h"

#include <QPointF>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

// y(x) of the cubic Bézier from (0, 0) to (1, 1) with control points
// (x1, y1) and (x2, y2): solve x(s) = progress for s, then evaluate y(s).
double cubicBezier(double x1, double y1, double x2, double y2, double progress)
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    const auto coordinate = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    const auto slope = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
    };
    double s = progress;
    for (int i = 0; i < 8; ++i) {
        const double error = coordinate(x1, x2, s) - progress;
        const double d = slope(x1, x2, s);
        if (std::abs(error) < 1e-9)
            return coordinate(y1, y2, s);
        if (std::abs(d) < 1e-6)
            break;
        s = std::clamp(s - error / d, 0.0, 1.0);
    }
    double low = 0;
    double high = 1;
    s = progress;
    for (int i = 0; i < 60; ++i) {
        const double x = coordinate(x1, x2, s);
        if (std::abs(x - progress) < 1e-10)
            break;
        (x < progress ? low : high) = s;
        s = (low + high) / 2;
    }
    return coordinate(y1, y2, s);
}

QEasingCurve bezierCurve(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

double springEasing(const Spring &spring, double progress)
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    return spring.unitResponse(progress * spring.settlingDuration());
}

qreal glideEasing(qreal progress)
{
    return springEasing(NotchAnim::glide(), progress);
}

qreal hoverEasing(qreal progress)
{
    return springEasing(NotchAnim::hover(), progress);
}

SpringCurve curveOf(const Spring &spring, QEasingCurve::EasingFunction function)
{
    SpringCurve curve;
    curve.response = spring.response();
    curve.dampingFraction = spring.dampingFraction();
    curve.duration = NotchAnim::milliseconds(spring.settlingDuration());
    curve.easing.setCustomType(function);
    return curve;
}

} // namespace

double Ease::inOut(double progress)
{
    return cubicBezier(0.42, 0, 0.58, 1, progress);
}

double Ease::out(double progress)
{
    return cubicBezier(0, 0, 0.58, 1, progress);
}

double Ease::repeating(double elapsed, double period, bool autoreverses, double (*curve)(double))
{
    if (!(period > 0) || !std::isfinite(elapsed) || elapsed <= 0)
        return 0;
    const double passes = elapsed / period;
    const double pass = std::floor(passes);
    const double fraction = passes - pass;
    const bool backwards = autoreverses && std::fmod(pass, 2.0) >= 1.0;
    return curve(backwards ? 1 - fraction : fraction);
}

NotchAnim::NotchAnim(QObject *parent) : QObject(parent) {}

const Spring &NotchAnim::glide()
{
    static const Spring spring = Spring::fromResponse(0.42, 1 - 0.18);
    return spring;
}

const Spring &NotchAnim::hover()
{
    static const Spring spring = Spring::fromResponse(0.38, 1 - 0.18);
    return spring;
}

SpringCurve NotchAnim::glideCurve()
{
    return curveOf(glide(), glideEasing);
}

SpringCurve NotchAnim::hoverCurve()
{
    return curveOf(hover(), hoverEasing);
}

QEasingCurve NotchAnim::easeInOutCurve()
{
    return bezierCurve(0.42, 0, 0.58, 1);
}

QEasingCurve NotchAnim::easeOutCurve()
{
    return bezierCurve(0, 0, 0.58, 1);
}

SpringCurve NotchAnim::spring(double response, double dampingFraction)
{
    static constexpr int steps = 48;
    const Spring shape = Spring::fromResponse(response, dampingFraction);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    QPointF from(0, 0);
    for (int step = 1; step <= steps; ++step) {
        const double x = double(step) / steps;
        const QPointF to(x, step == steps ? 1.0 : springEasing(shape, x));
        curve.addCubicBezierSegment(from + (to - from) / 3, from + (to - from) * 2 / 3, to);
        from = to;
    }
    SpringCurve result;
    result.response = response;
    result.dampingFraction = dampingFraction;
    result.duration = milliseconds(shape.settlingDuration());
    result.easing = curve;
    return result;
}

int NotchAnim::milliseconds(double seconds)
{
    return int(std::lround(std::max(seconds, 0.0) * 1000));
}

} // namespace Tessaline
