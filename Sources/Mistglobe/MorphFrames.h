#pragma once

#include "Mistglobe/OrbFrame.h"

#include <utility>
#include <vector>

// The `shaping` orb: a ring of evenly spaced dots that holds a circle, a
// triangle and a square in turn and flows from each into the next, gently
// breathing. Dots only, all at depth 0.
namespace Mistglobe {

// A closed polygon walked at constant speed, in orb units (the box spans
// -0.5 to 0.5 around the centre, y downward).
struct PolyPath
{
    using Point = std::pair<double, double>;

    explicit PolyPath(std::vector<Point> corners);

    std::vector<Point> verts;
    std::vector<double> segLengths;  // corner i to corner i + 1, the last back to 0
    double total = 0;

    // The point at fraction u (0 to 1) of the way round.
    [[nodiscard]] Point point(double u) const;
};

// The triangle and the square of the cycle (each starts at the top centre).
[[nodiscard]] const PolyPath &morphTriangle();
[[nodiscard]] const PolyPath &morphSquare();

// Each outline holds for 1.4 time units, then flows into the next over 0.9;
// the circle, triangle, square cycle repeats every 6.9. A negative time wraps
// into the cycle; one that is not finite counts as 0.
[[nodiscard]] OrbFrame frameMorph(double size, double t, const Options &opts);

} // namespace Mistglobe
