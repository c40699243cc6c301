#include "Mistglobe/OrbFrame.h"

#include "Drawing/Rounding.h"

#include <algorithm>
#include <cmath>

namespace Mistglobe {

double opt(const Options &options, std::string_view key, double fallback)
{
    const auto found = options.find(key);
    return found == options.end() ? fallback : found->second;
}

bool has(const Options &options, std::string_view key)
{
    return options.find(key) != options.end();
}

std::int64_t countOf(double value)
{
    return std::max<std::int64_t>(Tessaline::saturatingInt64(value), 0);
}

double finiteTime(double t)
{
    return std::isfinite(t) ? t : 0.0;
}

double frac(double x)
{
    return x - std::floor(x);
}

double hashD(double x, double y)
{
    return frac(std::sin(x * 12.9898 + y * 78.233) * 43758.5453);
}

double vnoise(double x, double y)
{
    const double ix = std::floor(x);
    const double iy = std::floor(y);
    const double fx = x - ix;
    const double fy = y - iy;
    const double c00 = hashD(ix, iy);
    const double c10 = hashD(ix + 1, iy);
    const double c01 = hashD(ix, iy + 1);
    const double c11 = hashD(ix + 1, iy + 1);
    const double ux = fx * fx * (3 - 2 * fx);
    const double uy = fy * fy * (3 - 2 * fy);
    return c00 + (c10 - c00) * ux + (c01 - c00) * uy + (c00 - c10 - c01 + c11) * ux * uy;
}

std::array<double, 3> fibDir(std::int64_t i, std::int64_t n)
{
    const double y = 1 - (double(i) + 0.5) * 2 / double(n);
    const double ring = std::sqrt(1 - y * y);
    const double theta = double(i) * 2.399963229728653;
    return {std::cos(theta) * ring, y, std::sin(theta) * ring};
}

double angleDelta(double a, double b)
{
    return std::atan2(std::sin(a - b), std::cos(a - b));
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

double radiusScale(double size, double p)
{
    return std::pow(size / 300, p);
}

OrbFrame finalizeFrame(std::vector<Dot> dots, std::vector<Line> lines, double rMin)
{
    OrbFrame frame;
    frame.dots.reserve(dots.size());
    for (const Dot &dot : dots) {
        if (!(dot.a >= 0.02))
            continue;
        Dot kept = dot;
        if (kept.r < rMin)
            kept.r = rMin;
        frame.dots.push_back(kept);
    }
    // A depth that is not a number (from inputs that are not finite) sorts
    // before every other, so the order stays a strict weak one.
    std::stable_sort(frame.dots.begin(), frame.dots.end(), [](const Dot &a, const Dot &b) {
        return std::isnan(a.z) ? !std::isnan(b.z) : a.z < b.z;
    });
    frame.lines.reserve(lines.size());
    for (const Line &line : lines) {
        if (line.a >= 0.02)
            frame.lines.push_back(line);
    }
    return frame;
}

} // namespace Mistglobe
