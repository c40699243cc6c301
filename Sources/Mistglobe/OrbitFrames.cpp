#include "Mistglobe/OrbitFrames.h"

#include "Mistglobe/SphereView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Mistglobe {

using std::numbers::pi;

OrbFrame frameOrbits(double size, double t, const Options &opts)
{
    t = finiteTime(t);
    const double c = size / 2;
    const double e = radiusScale(size, opt(opts, "rsPow", 0.6));
    const SphereView view(0.12 * t, 0.3, c);
    const std::int64_t orbits = countOf(opt(opts, "orbitN", 12));
    const std::int64_t ghosts = countOf(opt(opts, "ghostN", 40));
    const std::int64_t particles = countOf(opt(opts, "particles", 3));
    const double ghostR = opt(opts, "ghostR", 0.9), ghostA = opt(opts, "ghostA", 0.5);
    const double partR = opt(opts, "partR", 1.2), partRDepth = opt(opts, "partRDepth", 1.6);

    std::vector<Dot> dots;
    for (std::int64_t k = 0; k < orbits; ++k) {
        const double hA = hashD(double(k), 1.7), hB = hashD(double(k), 5.2), hC = hashD(double(k), 8.9);
        // The orbit's normal, then two axes in its plane.
        const double p = std::acos(2 * hB - 1), q = 2 * pi * hA;
        const double nx = std::cos(q) * std::sin(p), ny = std::cos(p), nz = std::sin(q) * std::sin(p);
        const double len = std::max(std::sqrt(ny * ny + nx * nx), 0.000001);
        const double ux = -ny / len, uy = nx / len;  // U = (ux, uy, 0)
        const double vx = -nz * uy, vy = nz * ux, vz = nx * uy - ny * ux;
        const double rho = c * 0.82 * (0.45 + 0.52 * hA);
        auto place = [&](double theta) {
            const double co = std::cos(theta), s = std::sin(theta);
            const auto point = view(rho * (ux * co + vx * s), rho * (uy * co + vy * s), rho * (vz * s));
            return std::pair{point, (point.depth / rho + 1) / 2};
        };
        for (std::int64_t j = 0; j < ghosts; ++j) {
            const auto [point, depth01] = place(2 * pi * double(j) / double(ghosts));
            dots.push_back({point.x, point.y, point.depth, e * ghostR, 0.72, ghostA * (0.4 + 0.6 * depth01)});
        }
        const double speed = (0.25 + 0.55 * hC) * (hC > 0.5 ? 1 : -1);
        for (std::int64_t j = 0; j < particles; ++j) {
            const auto [point, depth01] = place(6 * hB + t * speed + 2 * pi * double(j) / double(particles));
            dots.push_back({point.x, point.y, point.depth, e * (partR + depth01 * partRDepth), 0.3 - 0.22 * depth01, 1});
        }
    }
    return finalizeFrame(std::move(dots), {}, opt(opts, "rMin", 0.3));
}

} // namespace Mistglobe
