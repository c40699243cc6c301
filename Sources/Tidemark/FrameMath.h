#pragma once

#include "Tidemark/OrbFrame.h"

#include <array>
#include <cstdint>
#include <vector>

// The numeric toolkit of the voice engine's frame generators: interpolation,
// sine hashes and value noise, evenly spread sphere directions, an
// orthographic yaw-and-tilt projector, the skin field that makes the voice
// figures breathe, and finalizeFrame. Pure 64-bit arithmetic without state,
// callable from any thread.
namespace Tidemark {

inline constexpr double TAU = 6.283185307179586;

[[nodiscard]] double clamp01(double x);
[[nodiscard]] double lerp(double a, double b, double t);
// With s = clamp01((x - e0) / (e1 - e0)): s * s * (3 - 2 * s).
[[nodiscard]] double smoothstep(double e0, double e1, double x);
[[nodiscard]] double frac(double x);
// frac(sin(12.9898 a + 78.233 b) * 43758.5453), in [0, 1).
[[nodiscard]] double hashD(double a, double b);
// frac(sin(127.1 a + 311.7 b + 74.7 c) * 43758.5453), in [0, 1).
[[nodiscard]] double hash3(double a, double b, double c);
// Three-dimensional value noise over hash3 at the integer lattice, in [0, 1).
[[nodiscard]] double vnoise3(double x, double y, double z);
// Unit direction number i of n spread over the sphere (a golden-angle
// spiral), as (x, y, z).
[[nodiscard]] std::array<double, 3> fibDir(std::int64_t i, std::int64_t n);
// (r / 200) ^ p: how sizes scale against a 200-point drawing.
[[nodiscard]] double radiusScale(double r, double p);
// sin(x) / x, and 1 for x below 0.000001 (every negative x included).
[[nodiscard]] double sinc(double x);

// An orthographic projector: a point (x, y up, z toward the viewer) turns by
// the yaw about the vertical axis, tilts about the horizontal one, and lands
// at (cx + x1 * scale, cy - y2 * scale) with its depth. No perspective.
struct Projector
{
    double st;
    double ct;
    double sy;
    double cyw;
    double cx;
    double cy;
    double scale;

    Projector(double yaw, double tilt, double cx, double cy, double scale);

    // Screen x, screen y and depth.
    [[nodiscard]] std::array<double, 3> operator()(double x, double y, double z) const;
};

// The displacement that makes a voice figure breathe, as a function of a unit
// direction: two broad lobes (scaled by a1) and a fine ripple (a2), moved by
// `phase`, with a pattern scale set by `radius` (larger is smoother). Its
// analytic mean over the sphere is taken off, so the voice reshapes the
// figure without swelling it. Immutable; callable from any thread.
class SkinField
{
public:
    SkinField(double a1, double a2, double phase, double radius);

    [[nodiscard]] double operator()(double x, double y, double z) const;
    // The mean of the raw field over the sphere, which the field takes off.
    [[nodiscard]] double mean() const { return m_mean; }

private:
    double m_k;
    double m_a1;
    double m_a2;
    double m_lobe1Phase;
    double m_lobe2Phase;
    double m_fine1Phase;
    double m_fine2Phase;
    double m_mean;
};
[[nodiscard]] SkinField skinField(double a1, double a2, double phase, double radius);

// The frame of these dots and strokes: dots of opacity below 0.02 (or not a
// number) dropped, each kept one at least `rMin` in radius (a radius that is
// not a number becomes rMin), sorted far to near by `z` (equal depths keep
// their order); strokes unchanged; no light, no tube, not square, no contact.
[[nodiscard]] OrbFrame finalizeFrame(std::vector<Dot> dots, std::vector<Stroke> strokes, double rMin);

} // namespace Tidemark
