#pragma once

#include "Tidemark/OrbFrame.h"

// The lean toward the edge: when the voice comes from one side, the whole
// figure slides that way and its leading half stretches; where the room on
// that side ends it stops, flattens against the edge, spreads vertically like
// a soft ball pressed to a wall, and leaves a contact (with an optional
// refraction lens) for the painter. EdgeBounce, a damped spring, makes the
// press overshoot and rebound.
namespace Tidemark {

struct LeanAmounts
{
    double move;     // slide of the whole figure, in figure radii per unit of pan
    double pull;     // extra slide growing toward the leading side
    double deform;   // stretch of the leading side
    double squash;   // how deep the figure flattens and spreads at the edge
    double lens;     // strength of the refraction lens (used within 0...2)
    double stretch;  // gap kept free at the edge, and the lens flare
    double split;    // colour split of the lens
    double blur;     // blur of the lens
    double bounce;   // how much the spring's swings add to the press

    friend bool operator==(const LeanAmounts &, const LeanAmounts &) = default;
};

// How many points beyond each side of the square a lean with `amounts` can
// reach: 0 without any slide or stretch, else ceil(0.36 size A) + 2 with
// A = |move| + |pull| + 2 |deform|.
[[nodiscard]] double leanReach(const LeanAmounts &amounts, double size);

// How far the figure may reach beyond the left and the right side of the
// square (infinite when unlimited).
struct LeanBounds
{
    double left;
    double right;
};

// Bends `frame` toward the side `pan` points to (-1 left, +1 right): moves
// its dots, stroke points, light centre and highlights, and sets its contact
// when it touches an edge. Radii, opacities and every other field stay.
// `bounce` is the spring's value of this frame. A stroke's unpaired last
// number (an odd count) is left as it is.
void leanFrame(OrbFrame &frame, double pan, double size, const LeanAmounts &amounts, LeanBounds bounds,
               double bounce);

// The spring of the press: 15 rad/s with damping ratio 0.3, integrated in
// 240 Hz sub-steps. step() reports the overshoot past a positive press and
// every swing after it, nothing while it first approaches a press, and only
// the positive remainder once the press is released. One instance per
// engine, used on the thread that draws.
class EdgeBounce
{
public:
    EdgeBounce() = default;

    // Advances the spring toward `press` over `dt` seconds (0 to 0.05; a
    // longer step advances 0.05, and one that is not a finite positive
    // number not at all) and returns its signed offset.
    double step(double press, double dt);

private:
    double x = 0;
    double v = 0;
    bool landed = false;
};

} // namespace Tidemark
