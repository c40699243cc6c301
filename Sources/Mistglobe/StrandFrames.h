#pragma once

#include "Mistglobe/OrbFrame.h"

// The strand figures, each inside a faint sphere of ghost dots. Dots only.
namespace Mistglobe {

// `weaving`: three strands of dots twisting round each other along a
// vertical axis, climbing slowly and fading out at the ends.
[[nodiscard]] OrbFrame frameBraid(double size, double t, const Options &opts);
// `composing` and `breathing`: a band of parallel lanes of dots wrapped round
// a sphere, rippling across the band (the ribbon) or in radius (the ring,
// face-on, when "faceOn" is present and not 0).
[[nodiscard]] OrbFrame frameRibbon(double size, double t, const Options &opts);

} // namespace Mistglobe
