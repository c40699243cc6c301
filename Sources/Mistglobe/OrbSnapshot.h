#pragma once

#include "Mistglobe/OrbSpec.h"

#include <QByteArray>

#include <optional>

namespace Mistglobe::OrbSnapshot {

// One still frame of a thinking orb as PNG bytes with an alpha channel: the
// orb of `state` at `size` with dark-background ink when `dark` (else light),
// drawn exactly at time value `t` (the preset's speed is not applied; a time
// that is not finite counts as 0), `scale` pixels a point, on a transparent
// background. Nothing when a step fails (a scale that gives no image, an
// image that cannot be made or encoded). Usable from any thread.
[[nodiscard]] std::optional<QByteArray> png(OrbState state, OrbSize size, bool dark, double t, double scale);

} // namespace Mistglobe::OrbSnapshot
