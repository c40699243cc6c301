#pragma once

#include "Tidemark/OrbFrame.h"
#include "Tidemark/PaintContext.h"
#include "Tidemark/Painter.h"
#include "Tidemark/VoiceMood.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tube painter: every stroke drawn as a glossy tube with true overlaps.
// Strokes are cut into runs of about six segments, sorted far to near and
// drawn back to front; each run first clears a slightly wider band of what
// lies behind it, then fills its body in a colour that follows its tone, the
// glow and a turning light, then adds a thin highlight toward the upper left.
namespace Tidemark {

void paintTube(PaintContext &context, const std::vector<Stroke> &strokes, const FrameTube &look, bool dark,
               const std::optional<Glow> &glow);

// The parts of the tube painter, for tests.
namespace TubePainting {

// A piece of stroke `s` from point `from` to point `to` (inclusive, taken
// modulo the stroke's point count), at mean depth `z`.
struct Run
{
    std::size_t s;
    std::int64_t from;
    std::int64_t to;
    double z;
};

// The runs of the strokes in the order they are drawn (far first).
[[nodiscard]] std::vector<Run> runs(const std::vector<Stroke> &strokes);

// The body colour (0 to 255 a channel) at a tone, with the glow's share.
[[nodiscard]] RGB tubeColor(double tone, bool dark, const FrameTube &look, const std::optional<Glow> &glow,
                            double share);

// How bright the glow colour is drawn: the look's brightness of the emotion
// colour it is closest to, weighted by nearness.
[[nodiscard]] double emotionBrightness(const FrameTube &look, const RGB &color);

} // namespace TubePainting

} // namespace Tidemark
