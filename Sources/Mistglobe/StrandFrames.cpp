#include "Mistglobe/StrandFrames.h"

#include "Drawing/Rounding.h"
#include "Mistglobe/SphereView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Mistglobe {

namespace {

using std::numbers::pi;

// `count` faint dots spread evenly over a sphere of radius `radius`.
void addGhostSphere(std::vector<Dot> &dots, std::int64_t count, double radius, const SphereView &view, double e)
{
    for (std::int64_t i = 0; i < count; ++i) {
        const auto [x, y, z] = fibDir(i, count);
        const auto p = view(radius * x, radius * y, radius * z);
        dots.push_back({p.x, p.y, p.depth, e * 0.8, 0.78, 0.1 + 0.22 * (p.depth / radius + 1) / 2});
    }
}

} // namespace

OrbFrame frameBraid(double size, double t, const Options &opts)
{
    t = finiteTime(t);
    const double c = size / 2;
    const double e = radiusScale(size, opt(opts, "rsPow", 0.6));
    const SphereView view(0.4 * t, 0.3, c);
    const double R = c * 0.76;
    const std::int64_t perStrand = countOf(opt(opts, "strandN", 52));
    const double turns = opt(opts, "turns", 3);
    const double rBase = opt(opts, "rBase", 1.2), rDepth = opt(opts, "rDepth", 1.8);

    std::vector<Dot> dots;
    addGhostSphere(dots, countOf(opt(opts, "ghostN", 150)), R, view, e);
    for (int s = 0; s < 3; ++s) {
        const double ps = 2 * pi * s / 3;
        for (std::int64_t j = 0; j < perStrand; ++j) {
            const double m = (frac(0.045 * t + double(j) / double(perStrand)) * 2 - 1) * 0.96;
            const double w = turns * pi * m;
            const double k = 1 + 0.075 * std::sin(0.8 * t + 2 * ps + 2 * w);
            const double rr = R * std::sqrt(std::max(1 - m * m, 0.0)) * k;
            const auto p = view(std::cos(ps + w) * rr, R * m * k, std::sin(ps + w) * rr);
            const double depth01 = (p.depth / R + 1) / 2;
            dots.push_back({p.x, p.y, p.depth, e * (rBase + depth01 * rDepth), 0.55 - 0.45 * depth01,
                            std::min((1 - std::abs(m)) / 0.1, 1.0) * (0.45 + 0.55 * depth01)});
        }
    }
    return finalizeFrame(std::move(dots), {}, opt(opts, "rMin", 0.3));
}

OrbFrame frameRibbon(double size, double t, const Options &opts)
{
    t = finiteTime(t);
    const double c = size / 2;
    const double e = radiusScale(size, opt(opts, "rsPow", 0.6));
    const double spin = opt(opts, "spin", 1);
    const bool faceOn = has(opts, "faceOn") && opt(opts, "faceOn", 0) != 0;
    const SphereView view(0.1 * t * spin, 0.3, c);
    const double h = c * 0.78;

    // The band's axes and normal.
    const double P = 0.24 * t * spin;
    const double L = faceOn ? -0.3 : 0.55 + 0.3 * spin * std::sin(0.18 * t);
    const double a1x = std::cos(P), a1z = std::sin(P);
    const double a2x = -std::sin(P) * std::sin(L), a2y = std::cos(L), a2z = std::cos(P) * std::sin(L);
    const double nbx = -std::sin(P) * std::cos(L), nby = -std::sin(L), nbz = std::cos(P) * std::cos(L);

    const double wob = opt(opts, "wobMul", 1);
    const double Q = faceOn ? h / (1 + 0.85 * 0.23 * wob) : h;
    const std::int64_t A = countOf(Tessaline::roundHalfAway(opt(opts, "lanes", 5) * opt(opts, "bandMul", 1)));
    const std::int64_t lanes = A >= 2 ? A : 1;
    const double b0 = double(lanes - 1) / 2;
    const std::int64_t segs = countOf(opt(opts, "segs", 88));
    const double rBase = opt(opts, "rBase", 1.1), rDepth = opt(opts, "rDepth", 1.7);

    std::vector<Dot> dots;
    addGhostSphere(dots, countOf(opt(opts, "ghostN", 150)), h, view, e);
    for (std::int64_t i = 0; i < lanes; ++i) {
        const double lane = double(i);
        const double D = b0 >= 1 ? std::abs(lane - b0) / b0 : std::abs(lane - b0);
        const double off = (lane - b0) * 0.075;
        for (std::int64_t j = 0; j < segs; ++j) {
            const double E = 2 * pi * double(j) / double(segs);
            const double F = wob * (0.07 * std::sin(1.1 * t + 5 * E) + 0.16 * std::sin(0.22 * lane + 3 * E - 1.7 * t));
            const double across = faceOn ? off : off + F;
            const double radius = faceOn ? Q * (1 + F) : Q;
            const double dx = a1x * std::cos(E) + a2x * std::sin(E) + nbx * across;
            const double dy = a2y * std::sin(E) + nby * across;
            const double dz = a1z * std::cos(E) + a2z * std::sin(E) + nbz * across;
            const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
            const auto p = view(dx / length * radius, dy / length * radius, dz / length * radius);
            const double depth01 = (p.depth / h + 1) / 2;
            dots.push_back({p.x, p.y, p.depth, e * (1 - 0.25 * D) * (rBase + depth01 * rDepth),
                            0.52 - 0.44 * depth01 + 0.18 * D, 0.4 + 0.6 * depth01});
        }
    }
    return finalizeFrame(std::move(dots), {}, opt(opts, "rMin", 0.3));
}

} // namespace Mistglobe
