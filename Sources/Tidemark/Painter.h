#pragma once

#include "Tidemark/ColorRamp.h"
#include "Tidemark/OrbFrame.h"
#include "Tidemark/PaintContext.h"
#include "Tidemark/VoiceMood.h"

#include <cstdint>
#include <optional>

// The voice engine's frame painter: one OrbFrame drawn by the renderer that
// fits it. A frame with a light goes to the light painter, one with a tube
// look to the tube painter, anything else to the ink painters, which gather
// the many small strokes and dots into a few paths by quantised ink (one
// draw call per ink). A frame whose contact carries a lens is drawn through
// the refraction filter. Called on the thread that draws, once per frame.
//
// Records that break the frame model (a stroke with an odd number of
// coordinates, or an `a` or `z` list that is neither empty nor one value
// per point) are skipped; nothing reads past a list.
namespace Tidemark {

// The engine's single glow colour (0 to 255) and its strength.
struct Glow
{
    RGB color;
    double amount;
};

struct PaintStyle
{
    bool dark = false;                // drawn on a dark background: ink inverted
    std::optional<OrbColors> colors;  // the colour ramp; none for a monochrome figure
    std::optional<Glow> glow;         // used by the light and tube painters
};

void paintFrame(PaintContext &context, const OrbFrame &frame, const PaintStyle &style);

// Whether the painters draw this stroke: an even number of coordinates and
// `a` and `z` lists that are empty or hold one value per point.
[[nodiscard]] bool isPaintable(const Stroke &stroke);

// A drawing value made a whole number for the ink keys: rounded, halves
// away from zero, and 0 for a value that is not a number.
[[nodiscard]] std::int64_t inkLevel(double value);

} // namespace Tidemark
