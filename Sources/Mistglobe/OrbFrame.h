#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The thinking orbs: small animated figures of round dots and straight lines,
// one figure per activity state. Every figure comes from a pure frame
// generator (size in points, time, option table) that returns a fresh
// OrbFrame; the view paints it. This header holds the frame records, the
// numeric helpers the generators share and finalizeFrame, their last step.
// Plain C++ without state, callable from any thread.
//
// Geometry: a square box of side `size` points, x to the right, y downward,
// centre (size/2, size/2); `z` grows toward the viewer and frames are painted
// far to near. `white` is the ink's lightness on a light background (0 is
// the darkest ink); the painter inverts it on a dark one.
//
// The voice engine (Tidemark) has unrelated types and helpers of the same
// names; the two libraries never exchange them.
namespace Mistglobe {

// One filled disc.
struct Dot
{
    double x;
    double y;
    double z;
    double r;
    double white;
    double a;
};

// One straight stroke of width `w`.
struct Line
{
    double x1;
    double y1;
    double x2;
    double y2;
    double white;
    double a;
    double w;
};

// Everything one frame draws: the lines, then the dots, each in list order.
struct OrbFrame
{
    std::vector<Dot> dots;
    std::vector<Line> lines;
};

// An option table: text keys to numbers, each read with a fixed default.
using Options = std::map<std::string, double, std::less<>>;

// The option `key`, or `fallback` when the table has none.
[[nodiscard]] double opt(const Options &options, std::string_view key, double fallback);
// Whether the table holds `key`.
[[nodiscard]] bool has(const Options &options, std::string_view key);

// A count read from an option or computed from one, as an integer: truncated
// toward zero, and never below 0. A value that is not finite or lies beyond
// the 64-bit range is clamped before the conversion (not-a-number counts 0).
[[nodiscard]] std::int64_t countOf(double value);

// A time value as the generators take it: one that is not finite counts as 0.
[[nodiscard]] double finiteTime(double t);

// frac(sin(x * 12.9898 + y * 78.233) * 43758.5453): pseudo-random in [0, 1).
[[nodiscard]] double hashD(double x, double y);
// Two-dimensional value noise over hashD at the integer lattice, in [0, 1).
[[nodiscard]] double vnoise(double x, double y);
// The unit direction of point i of n spread evenly over a sphere (a
// golden-angle spiral), as (x, y, z).
[[nodiscard]] std::array<double, 3> fibDir(std::int64_t i, std::int64_t n);
// a - b wrapped into (-pi, pi].
[[nodiscard]] double angleDelta(double a, double b);
[[nodiscard]] double lerp(double a, double b, double t);
[[nodiscard]] double frac(double x);
// (size / 300) ^ p: how far dot radii shrink for small orbs.
[[nodiscard]] double radiusScale(double size, double p);

// The finished frame: dots of opacity below 0.02 are dropped and the others
// get at least radius `rMin`, then sorted far to near by `z` (equal depths
// keep their order); lines below opacity 0.02 are dropped, the rest keep
// their order.
[[nodiscard]] OrbFrame finalizeFrame(std::vector<Dot> dots, std::vector<Line> lines, double rMin);

} // namespace Mistglobe
