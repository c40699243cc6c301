#pragma once

#include <cmath>

namespace Mistglobe {

// How the orbs look at their spheres: a point (X, Y up, Z) turns by the spin
// S about the vertical axis, tilts by T toward the viewer and lands at
// (c + K * X1, c - K * up) with its depth (larger is nearer). No perspective.
struct SphereView
{
    double cosS, sinS, cosT, sinT, c, K;

    SphereView(double spin, double tilt, double centre, double scale = 1)
        : cosS(std::cos(spin)), sinS(std::sin(spin)), cosT(std::cos(tilt)), sinT(std::sin(tilt)), c(centre), K(scale)
    {
    }

    struct Projected
    {
        double x, y, depth;
    };
    [[nodiscard]] Projected operator()(double X, double Y, double Z) const
    {
        const double X1 = cosS * X + sinS * Z;
        const double Z1 = cosS * Z - sinS * X;
        const double up = cosT * Y - sinT * Z1;
        const double depth = sinT * Y + cosT * Z1;
        return {c + K * X1, c - K * up, depth};
    }
};

} // namespace Mistglobe
