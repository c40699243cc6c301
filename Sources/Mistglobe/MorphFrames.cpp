#include "Mistglobe/MorphFrames.h"

#include "Drawing/Rounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace Mistglobe {

namespace {

using Point = PolyPath::Point;

constexpr double shapeTime = 2.3;
constexpr double holdTime = 1.4;
constexpr double flowTime = 0.9;
constexpr int samples = 160;
constexpr double circleRadius = 0.24;

enum class Shape { circle, triangle, square };
constexpr std::array<Shape, 3> cycle = {Shape::circle, Shape::triangle, Shape::square};

Point shapePoint(Shape shape, double v)
{
    switch (shape) {
    case Shape::triangle:
        return morphTriangle().point(v);
    case Shape::square:
        return morphSquare().point(v);
    case Shape::circle:
        break;
    }
    const double w = v * 2 * std::numbers::pi - std::numbers::pi / 2;
    return {circleRadius * std::cos(w), circleRadius * std::sin(w)};
}

} // namespace

PolyPath::PolyPath(std::vector<Point> corners) : verts(std::move(corners))
{
    for (std::size_t i = 0; i < verts.size(); ++i) {
        const Point &a = verts[i];
        const Point &b = verts[(i + 1) % verts.size()];
        segLengths.push_back(std::hypot(b.first - a.first, b.second - a.second));
        total += segLengths.back();
    }
}

PolyPath::Point PolyPath::point(double u) const
{
    if (verts.empty())
        return {0, 0};
    double d = u * total;
    std::size_t i = 0;
    while (segLengths[i] < d && i + 1 < verts.size()) {
        d -= segLengths[i];
        ++i;
    }
    const Point &a = verts[i];
    const Point &b = verts[(i + 1) % verts.size()];
    const double f = segLengths[i] == 0 ? 0 : std::min(d / segLengths[i], 1.0);
    return {a.first + (b.first - a.first) * f, a.second + (b.second - a.second) * f};
}

const PolyPath &morphTriangle()
{
    static const PolyPath triangle({{0, -0.26}, {0.24, 0.16}, {-0.24, 0.16}});
    return triangle;
}

const PolyPath &morphSquare()
{
    static const PolyPath square({{0, -0.2}, {0.2, -0.2}, {0.2, 0.2}, {-0.2, 0.2}, {-0.2, -0.2}});
    return square;
}

OrbFrame frameMorph(double size, double t, const Options &opts)
{
    // The shape index comes from the time; a time that is not finite counts
    // as 0 and a negative one wraps, so it always names a shape of the cycle.
    const double period = 3 * shapeTime;
    double u = std::fmod(finiteTime(t), period);
    if (u < 0)
        u += period;
    const double k = std::clamp(std::floor(u / shapeTime), 0.0, 2.0);
    const double local = u - shapeTime * k;
    double g = 0;
    if (local > holdTime) {
        const double h = std::min((local - holdTime) / flowTime, 1.0);
        g = h * h * (3 - 2 * h);
    }
    const double spread = opt(opts, "spread", 1);
    const Shape from = cycle[std::size_t(k)];
    const Shape to = cycle[(std::size_t(k) + 1) % cycle.size()];

    std::array<Point, samples> ring;
    for (int i = 0; i < samples; ++i) {
        const double v = double(i) / samples;
        const Point p = shapePoint(from, v);
        const Point q = shapePoint(to, v);
        ring[std::size_t(i)] = {spread * (p.first + g * (q.first - p.first)),
                                spread * (p.second + g * (q.second - p.second))};
    }
    std::array<double, samples> len;
    double sum = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const Point &a = ring[i];
        const Point &b = ring[(i + 1) % samples];
        len[i] = std::hypot(b.first - a.first, b.second - a.second);
        sum += len[i];
    }

    const std::int64_t count =
        std::max<std::int64_t>(has(opts, "iconD") ? countOf(Tessaline::roundHalfAway(34 * opt(opts, "iconD", 1))) : 34, 6);
    const double rDot = has(opts, "rDot") ? 1.35 * opt(opts, "rDot", 0) : 0.02835;
    const double radius = std::max(size * spread * rDot, 0.35);
    const double breath = 1 + 0.02 * std::sin(3.1 * local);

    std::vector<Dot> dots;
    dots.reserve(std::size_t(std::min<std::int64_t>(count, 4096)));
    std::size_t j = 0;
    double start = 0;  // arc length where segment j begins
    for (std::int64_t n = 0; n < count; ++n) {
        const double target = sum * double(n) / double(count);
        while (j + 1 < samples && start + len[j] < target) {
            start += len[j];
            ++j;
        }
        const double f = len[j] == 0 ? 0 : std::min((target - start) / len[j], 1.0);
        const Point &a = ring[j];
        const Point &b = ring[(j + 1) % samples];
        const double px = a.first + (b.first - a.first) * f;
        const double py = a.second + (b.second - a.second) * f;
        dots.push_back({size / 2 + px * breath * size, size / 2 + py * breath * size, 0, radius, 0.1, 1});
    }
    return finalizeFrame(std::move(dots), {}, opt(opts, "rMin", 0.3));
}

} // namespace Mistglobe
