#pragma once

#include "Tidemark/OrbFrame.h"
#include "Tidemark/PaintContext.h"
#include "Tidemark/Painter.h"
#include "Tidemark/VoiceMood.h"

#include <array>
#include <optional>
#include <vector>

// The light painter: a frame's strokes lit by a colour wheel turning about
// the light's centre (its stops, recoloured toward the glow and resampled
// smoothly in OKLab), over a soft blurred glow, with two chromatic fringes
// and moving highlights on a dark background. Also the refraction filter
// the frame painter lays over a frame whose contact has a lens.
namespace Tidemark {

void paintLight(PaintContext &context, const OrbFrame &frame, const FrameLight &light, bool dark,
                const std::optional<Glow> &glow);

// The filter of the lens where the figure touches the edge `side` (+1 the
// right, -1 the left) at `x`.
[[nodiscard]] RefractionFilter refraction(double side, double x, const OrbLens &lens);

// The parts of the light painter, for tests.
namespace LightPainting {

struct Hsl
{
    double h;  // fraction of a turn
    double s;
    double l;
};
[[nodiscard]] Hsl toHsl(const RGB &color);
// CSS Color 4's conversion, channels 0 to 255, not rounded.
[[nodiscard]] RGB fromHsl(const Hsl &hsl);

// The wheel's stops: recoloured toward a glow of amount above 0.005, dimmed
// by 0.82 on a light background, and resampled into 37 smooth stops.
[[nodiscard]] std::vector<FrameLight::Stop> palette(const std::vector<FrameLight::Stop> &stops, bool dark,
                                                    const std::optional<Glow> &glow);

// A periodic cubic Hermite curve through the stops below offset 1 (the
// closing stop repeats the first) in OKLab, sampled at samples + 1 evenly
// spaced offsets from 0 to 1. A stop whose offset is negative, not a number,
// or not above the previous kept one is left out; fewer than three stops
// come back unchanged.
[[nodiscard]] std::vector<FrameLight::Stop> smoothSpectrum(const std::vector<FrameLight::Stop> &stops,
                                                           int samples);

// The blurred glow's passes: stroke width against the light's radius (glow)
// or the stroke's width (bloom), and the factor of their opacity.
struct Pass
{
    double width;
    double factor;
};
inline constexpr std::array<Pass, 4> glowPasses{{{0.7, 0.045}, {0.42, 0.075}, {0.24, 0.11}, {0.12, 0.16}}};
inline constexpr std::array<Pass, 3> bloomPasses{{{16, 0.05}, {8, 0.11}, {4, 0.2}}};

} // namespace LightPainting

} // namespace Tidemark
