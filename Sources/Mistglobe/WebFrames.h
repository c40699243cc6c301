#pragma once

#include "Mistglobe/OrbFrame.h"

// The `connecting` orb: jittering nodes on a sphere, joined by lines where
// they are close, with signal dots running between random pairs. The only
// figure that draws lines.
namespace Mistglobe {

[[nodiscard]] OrbFrame frameWeb(double size, double t, const Options &opts);

} // namespace Mistglobe
