#include "Mistglobe/LatticeFrames.h"

#include "Drawing/Rounding.h"
#include "Mistglobe/SphereView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Mistglobe {

namespace {

using std::numbers::pi;
using Tessaline::roundHalfAway;

// Points of the latitude lattice: n + 1 rings from pole to pole, ring i with
// round(dens * |cos(phi)|) dots (one at least), calling
// `point(i, theta, X, Y, Z)` with the unit-sphere point (Y up).
template<typename Point>
void forEachLatticePoint(std::int64_t n, double dens, Point &&point)
{
    for (std::int64_t i = 0; i <= n; ++i) {
        const double phi = double(i) / double(n) * pi - pi / 2;
        std::int64_t m = countOf(roundHalfAway(dens * std::abs(std::cos(phi))));
        if (m < 2)
            m = 1;
        for (std::int64_t j = 0; j < m; ++j) {
            const double theta = double(j) / double(m) * 2 * pi;
            point(i, theta, std::cos(phi) * std::cos(theta), std::sin(phi), std::cos(phi) * std::sin(theta));
        }
    }
}

} // namespace

OrbFrame frameGlobe(double size, double t, const Options &opts)
{
    t = finiteTime(t);
    const double c = size / 2;
    const double e = radiusScale(size, opt(opts, "rsPow", 0.6));
    const SphereView view(0.5 * t, 0.4 + 0.06 * std::sin(0.35 * t), c, 0.41 * size);
    const double scanSpeed = has(opts, "scanMul") ? opt(opts, "scanMul", 0) * 1.2 + 0.5 : 1.7;
    const double g = t * scanSpeed;
    const double dim = opt(opts, "dimBase", 1);
    const double rBase = opt(opts, "rBase", 0.6), rDepth = opt(opts, "rDepth", 1.7), rBoost = opt(opts, "rBoost", 1);
    const double inkFar = opt(opts, "inkFar", 0.62), inkSpan = opt(opts, "inkSpan", 0.54);
    const std::int64_t n = countOf(opt(opts, "latRings", 17));
    const double dens = opt(opts, "lonDensity", 44);

    std::vector<Dot> dots;
    forEachLatticePoint(n, dens, [&](std::int64_t, double theta, double X, double Y, double Z) {
        const auto p = view(X, Y, Z);
        const double depth01 = (p.depth + 1) / 2;
        const double delta = angleDelta(0.5 * t + theta, g);
        const double E = std::exp(-delta * delta / 0.18);
        const double H = std::max(p.depth, 0.0);
        dots.push_back({p.x, p.y, p.depth, e * (rBase + depth01 * rDepth + E * H * rBoost),
                        inkFar - depth01 * inkSpan, dim + (1 - dim) * std::min(E * H, 1.0)});
    });
    return finalizeFrame(std::move(dots), {}, opt(opts, "rMin", 0.3));
}

std::vector<Move> makeMoves(std::int64_t count)
{
    std::vector<Move> moves;
    for (std::int64_t i = 0; i < count; ++i) {
        const double k = double(i);
        const int axis = int(std::min(std::floor(hashD(k, 2.3) * 3), 2.0));
        const double slice = std::min(std::floor(hashD(k, 5.9) * 4), 3.0);
        const double lo = slice * 0.5 - 1;
        moves.push_back({axis, lo, lo + 0.5, hashD(k, 7.7) < 0.5 ? pi / 2 : -pi / 2});
    }
    return moves;
}

PuzzleStep solveCycle(double t, std::int64_t count, double moveTime, double hold)
{
    PuzzleStep step;
    if (count <= 0)
        return step;
    step.progress.assign(std::size_t(count), 0.0);
    // Slots are counted in floating point, so a count near the 64-bit limit
    // never overflows on its way to an index.
    const double moves = double(count);
    const double busy = moveTime * 2 * moves;
    const double period = hold + busy;
    double u = std::fmod(finiteTime(t), period);
    // A time before the start runs the same cycle: the remainder of a
    // negative time is negative, and moves back into [0, period).
    if (u < 0)
        u += period;
    if (!(u < busy))
        return step;
    // A remainder just below `busy` can divide to 2 * count; keep the slot
    // inside the cycle.
    const double k = std::clamp(std::floor(u / moveTime), 0.0, 2 * moves - 1);
    const double p = std::clamp((u - moveTime * k) / moveTime / 0.7, 0.0, 1.0);
    const double f = (1 - p) * (1 - p) * (1 - p);
    const bool scrambling = k < moves;
    const std::int64_t active = std::clamp<std::int64_t>(countOf(scrambling ? k : 2 * moves - 1 - k), 0, count - 1);
    for (std::int64_t i = 0; i < active; ++i)
        step.progress[std::size_t(i)] = 1;
    step.progress[std::size_t(active)] = scrambling ? 1 - f : f;
    step.active = active;
    return step;
}

OrbFrame frameRubik(double size, double t, const Options &opts)
{
    t = finiteTime(t);
    const double c = size / 2;
    const double e = radiusScale(size, opt(opts, "rsPow", 0.6));
    const SphereView view(0.55 * t, 0.35 + 0.1 * std::sin(0.9 * t), c, 0.41 * size);
    const std::int64_t count = countOf(opt(opts, "moveCount", 14));
    const std::vector<Move> moves = makeMoves(count);
    const PuzzleStep step = solveCycle(t, count, 0.42, 1.2);
    const double rBase = opt(opts, "rBase", 0.6), rDepth = opt(opts, "rDepth", 1.7), rActive = opt(opts, "rActive", 0.3);
    const double inkFar = opt(opts, "inkFar", 0.62), inkSpan = opt(opts, "inkSpan", 0.54);
    const std::int64_t n = countOf(opt(opts, "latRings", 15));
    const double dens = opt(opts, "lonDensity", 40);

    std::vector<Dot> dots;
    forEachLatticePoint(n, dens, [&](std::int64_t, double, double X, double Y, double Z) {
        bool active = false;
        for (std::size_t k = 0; k < moves.size(); ++k) {
            const double progress = step.progress[k];
            if (progress == 0)
                continue;
            const Move &move = moves[k];
            const double along = move.axis == 0 ? X : move.axis == 1 ? Y : Z;
            if (!(move.lo <= along && along < move.hi))
                continue;
            if (std::int64_t(k) == step.active)
                active = true;
            const double angle = progress * move.ang;
            const double s = std::sin(angle), co = std::cos(angle);
            if (move.axis == 0) {
                const double y = co * Y - s * Z, z = co * Z + s * Y;
                Y = y;
                Z = z;
            } else if (move.axis == 1) {
                const double x = co * X + s * Z, z = co * Z - s * X;
                X = x;
                Z = z;
            } else {
                const double x = co * X - s * Y, y = co * Y + s * X;
                X = x;
                Y = y;
            }
        }
        const auto p = view(X, Y, Z);
        const double depth01 = (p.depth + 1) / 2;
        dots.push_back({p.x, p.y, p.depth, e * (rBase + depth01 * rDepth + (active ? rActive : 0)),
                        inkFar - depth01 * inkSpan - (active ? 0.14 : 0), 1});
    });
    return finalizeFrame(std::move(dots), {}, opt(opts, "rMin", 0.3));
}

OrbFrame frameWave(double size, double t, const Options &opts)
{
    t = finiteTime(t);
    const double c = size / 2;
    const double e = radiusScale(size, opt(opts, "rsPow", 0.6));
    const SphereView view(0.18 * t, 0.38, c, 1);
    const double R0 = size * 0.5 * 0.874;
    const double rBase = opt(opts, "rBase", 0.6), rDepth = opt(opts, "rDepth", 1.7);
    const std::int64_t n = countOf(opt(opts, "rings", 15));
    const double dens = opt(opts, "lonDensity", 40);

    std::vector<Dot> dots;
    std::int64_t ring = -1;
    double gain = 1, inkLift = 0, R = R0;
    forEachLatticePoint(n, dens, [&](std::int64_t i, double, double X, double Y, double Z) {
        if (i != ring) {
            ring = i;
            const double w = 0.62 * std::sin(2.1 * t - 0.52 * double(i)) + 0.38 * std::sin(1.27 * t + 0.83 * double(i));
            const double lift = std::max(w, 0.0);
            gain = 1 + 0.4 * lift;
            inkLift = 0.1 * lift;
            R = R0 * (0.88 + 0.105 * w);
        }
        const auto p = view(R * X, R * Y, R * Z);
        const double depth01 = (p.depth / R0 + 1) / 2;
        dots.push_back({p.x, p.y, p.depth, e * gain * (rBase + depth01 * rDepth), 0.66 - 0.56 * depth01 - inkLift, 1});
    });
    return finalizeFrame(std::move(dots), {}, opt(opts, "rMin", 0.3));
}

} // namespace Mistglobe
