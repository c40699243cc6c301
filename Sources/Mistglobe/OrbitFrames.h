#pragma once

#include "Mistglobe/OrbFrame.h"

// The `working` orb: tilted circular orbits, each a faint ring of ghost dots
// with a few brighter particles travelling round it. Dots only.
namespace Mistglobe {

[[nodiscard]] OrbFrame frameOrbits(double size, double t, const Options &opts);

} // namespace Mistglobe
