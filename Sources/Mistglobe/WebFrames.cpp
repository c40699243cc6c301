#include "Mistglobe/WebFrames.h"

#include "Mistglobe/SphereView.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Mistglobe {

namespace {

using Vec = std::array<double, 3>;

double length(const Vec &v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// A node index drawn from a hash in [0, 1]; a hash that rounds up to 1 still
// names the last node.
std::size_t pickNode(double hash, std::size_t count)
{
    const std::int64_t index = countOf(std::floor(hash * double(count)));
    return std::size_t(std::min<std::int64_t>(index, std::int64_t(count) - 1));
}

} // namespace

OrbFrame frameWeb(double size, double t, const Options &opts)
{
    t = finiteTime(t);
    const double c = size / 2;
    const double e = radiusScale(size, opt(opts, "rsPow", 0.6));
    const SphereView view(0.12 * t, 0.32, c);
    const double spread = opt(opts, "spread", 1);
    const double R = c * 0.8 * spread;
    const std::int64_t n = countOf(opt(opts, "nodeN", 30));
    const double thr = opt(opts, "thr", 0.72);
    const double nodeR = opt(opts, "nodeR", 1.4), nodeRDepth = opt(opts, "nodeRDepth", 1.8);
    const double lw = std::max(e * (has(opts, "lineW") ? opt(opts, "lineW", 0.8) : 0.8), 0.6);

    std::vector<Vec> nodes;
    for (std::int64_t i = 0; i < n; ++i) {
        const double k = double(i);
        const double y0 = 1 - (k + 0.5) * 2 / double(n);
        const double ring = std::sqrt(1 - y0 * y0);
        const double g = k * 2.399963229728653;
        const double nx = vnoise(0.31 * k + 9, 0.24 * t);
        const double ny = vnoise(0.53 * k + 27, 0.21 * t);
        const double nz = vnoise(0.77 * k + 55, 0.27 * t);
        const Vec node = {std::cos(g) * ring + (nx - 0.5) * 0.6, y0 + (ny - 0.5) * 0.6,
                          std::sin(g) * ring + (nz - 0.5) * 0.6};
        const double l = length(node);
        nodes.push_back({node[0] / l, node[1] / l, node[2] / l});
    }
    auto project = [&](const Vec &unit) { return view(unit[0] * R, unit[1] * R, unit[2] * R); };
    auto unitDepth = [&](const Vec &unit) { return view(unit[0], unit[1], unit[2]).depth; };

    std::vector<Line> lines;
    for (std::size_t a = 0; a < nodes.size(); ++a) {
        for (std::size_t b = a + 1; b < nodes.size(); ++b) {
            const Vec d = {nodes[a][0] - nodes[b][0], nodes[a][1] - nodes[b][1], nodes[a][2] - nodes[b][2]};
            const double dist = length(d);
            if (!(dist < thr))
                continue;
            const auto pa = project(nodes[a]);
            const auto pb = project(nodes[b]);
            const double depth = (unitDepth(nodes[a]) + unitDepth(nodes[b])) / 2;
            lines.push_back({pa.x, pa.y, pb.x, pb.y, 0.42, (1 - dist / thr) * (0.3 + 0.55 * ((depth + 1) / 2)), lw});
        }
    }

    std::vector<Dot> dots;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto p = project(nodes[i]);
        const double depth01 = (unitDepth(nodes[i]) + 1) / 2;
        const double twinkle = std::sin(1.4 * t + 2.7 * double(i));
        dots.push_back({p.x, p.y, p.depth, e * (1 + 0.25 * twinkle) * (nodeR + nodeRDepth * depth01),
                        0.55 - 0.45 * depth01, 1});
    }
    const std::int64_t signals = countOf(opt(opts, "signals", 5));
    for (std::int64_t i = 0; i < signals && !nodes.empty(); ++i) {
        const double k = double(i);
        const double u = 0.55 * t + 7.31 * k;
        const double hop = std::floor(u);
        const std::size_t from = pickNode(hashD(hop, 3.1 * k + 1.7), nodes.size());
        const std::size_t to = pickNode(hashD(hop, 5.7 * k + 4.2), nodes.size());
        if (from == to)
            continue;
        const double f = frac(u);
        Vec position = {lerp(nodes[from][0], nodes[to][0], f), lerp(nodes[from][1], nodes[to][1], f),
                        lerp(nodes[from][2], nodes[to][2], f)};
        const double l = std::max(length(position), 0.000001);
        position = {position[0] / l, position[1] / l, position[2] / l};
        const double depth01 = (unitDepth(position) + 1) / 2;
        const auto p = project(position);
        dots.push_back({p.x, p.y, p.depth, e * (1.5 * nodeR + nodeRDepth * depth01), 0.05, 0.5 + 0.5 * depth01});
    }
    return finalizeFrame(std::move(dots), std::move(lines), opt(opts, "rMin", 0.3));
}

} // namespace Mistglobe
