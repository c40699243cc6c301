#pragma once

#include "Tidemark/VoiceMood.h"

#include <array>

// The tint of a colourful voice figure: an accent colour whose strength
// varies along a straight gradient across the drawing. OrbColors are the
// settings the engine derives each frame; ColorRamp is their precomputed
// form for the ink painters.
namespace Tidemark {

struct OrbColors
{
    double saturation;  // strength of the tint (used within 0...1; 0 or less: no ramp)
    RGB accent;         // base colour, 0 to 255
    double angle;       // direction of the gradient axis, degrees (90 is +y, downward)
    double neutral;     // how far the tint fades before the band (0...1)
    double size;        // side of the drawing, points
    double vivid;       // vividness (0...1)
    double brightness;  // lightness multiplier
    double hue;         // hue rotation, degrees
    double start;       // start of the band along the axis, 0...1
    double width;       // width of the band along the axis (at least 0.05)
};

struct ColorRamp
{
    explicit ColorRamp(const OrbColors &colors);

    RGB rgb;                  // the adjusted accent
    std::array<double, 32> mix;  // tint weight per colour index along the axis
    double ca;                // cosine of the axis angle
    double sa;                // sine of the axis angle
    double half;              // the axis is centred on (half, half)
    double span;              // length of the axis mapped onto the 32 indices
};

// The accent as the ramp draws it, in the HSL model of CSS Color 4: the hue
// turned by `hue` degrees, the lightness pulled toward one half by `vivid`
// (0...1) and scaled by `brightness`, the saturation raised by `vivid`.
// Channels come back whole, 0 to 255.
[[nodiscard]] RGB adjustAccent(const RGB &color, double hue, double vivid, double brightness);

} // namespace Tidemark
