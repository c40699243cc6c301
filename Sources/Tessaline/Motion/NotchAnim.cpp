#include "Tessaline/Motion/NotchAnim.h"

#include <QPointF>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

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
    if (function)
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

namespace {

// A custom easing curve is a plain function, so the design's other springs
// each get a slot of their own, filled on first use. (A many-segment Bézier
// spline is no way out: Qt 6.4 keeps room for ten segments only and writes
// past it.)
constexpr int springSlotCount = 32;
std::array<std::optional<Spring>, springSlotCount> springSlots;

template <int Slot>
qreal slotEasing(qreal progress)
{
    return springEasing(*springSlots[Slot], progress);
}

template <int... Slots>
constexpr std::array<QEasingCurve::EasingFunction, sizeof...(Slots)> slotFunctions(std::integer_sequence<int, Slots...>)
{
    return {&slotEasing<Slots>...};
}

constexpr auto springSlotFunctions = slotFunctions(std::make_integer_sequence<int, springSlotCount>());

} // namespace

SpringCurve NotchAnim::spring(double response, double dampingFraction)
{
    const Spring shape = Spring::fromResponse(response, dampingFraction);
    for (int slot = 0; slot < springSlotCount; ++slot) {
        std::optional<Spring> &held = springSlots[size_t(slot)];
        if (!held)
            held = shape;
        if (held->response() == shape.response() && held->dampingFraction() == shape.dampingFraction())
            return curveOf(*held, springSlotFunctions[size_t(slot)]);
    }
    // More springs than the design has: the nearest thing, a plain ease out
    // over the spring's time.
    qWarning("NotchAnim: no slot left for the spring %g/%g", response, dampingFraction);
    SpringCurve result = curveOf(shape, nullptr);
    result.easing = easeOutCurve();
    return result;
}

int NotchAnim::milliseconds(double seconds)
{
    return int(std::lround(std::max(seconds, 0.0) * 1000));
}

} // namespace Tessaline
