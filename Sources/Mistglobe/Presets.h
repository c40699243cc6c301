#pragma once

#include "Mistglobe/OrbFrame.h"
#include "Mistglobe/OrbSpec.h"

// From an activity state and a size to what a generator receives: the mode,
// the time multiplier and the finished option table; and the dispatch from a
// mode to its generator.
namespace Mistglobe {

struct ResolvedPreset
{
    OrbMode mode = OrbMode::orbits;
    double speed = 1;
    Options opts;

    friend bool operator==(const ResolvedPreset &, const ResolvedPreset &) = default;
};

// The preset of `state` at `size`: the mode's base profile scaled by the
// preset's count and radius factors (each step skipped when its factor is 1),
// with the preset's extra options laid over it. Resolved once per state and
// size behind one process-wide lock and kept for the life of the process, so
// the reference stays valid and every later call is a locked lookup. Callable
// from any thread.
[[nodiscard]] const ResolvedPreset &resolvePreset(OrbState state, OrbSize size);

// The count scaling of a resolution: paired grid counts scale with sqrt(f)
// (at least 2), single counts with f (at least 1; a 0 stays 0), "iconD" with
// f (at least 0.02, not rounded).
[[nodiscard]] Options scaleCounts(Options opts, double f);
// The radius scaling: every radius option times f, and "rSizeMul" records
// the factor applied.
[[nodiscard]] Options scaleRadii(Options opts, double f);

// The frame of `preset`'s mode for an orb of `size` points at time `t`. The
// preset's speed is not applied: the caller multiplies the time.
[[nodiscard]] OrbFrame orbFrame(const ResolvedPreset &preset, double size, double t);
// The same for `state` at `size`, drawn in a box of the size's side.
[[nodiscard]] OrbFrame orbFrame(OrbState state, OrbSize size, double t);

} // namespace Mistglobe
