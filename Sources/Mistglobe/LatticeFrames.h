#pragma once

#include "Mistglobe/OrbFrame.h"

#include <cstdint>
#include <vector>

// The figures whose dots sit on the latitude rings of a slanted sphere:
// the globe with its scanning band (`searching`), the twisty-puzzle globe
// that scrambles and unscrambles itself (`solving`) and the globe whose rings
// swell as a wave runs from pole to pole (`listening`). Dots only.
namespace Mistglobe {

[[nodiscard]] OrbFrame frameGlobe(double size, double t, const Options &opts);
[[nodiscard]] OrbFrame frameRubik(double size, double t, const Options &opts);
[[nodiscard]] OrbFrame frameWave(double size, double t, const Options &opts);

// One quarter turn of the puzzle: the slab lo <= coordinate < hi along
// `axis` (0 x, 1 y, 2 z) turns by `ang` (plus or minus pi/2).
struct Move
{
    int axis;
    double lo;
    double hi;
    double ang;
};

// The fixed scramble of `count` moves, the same for every frame.
[[nodiscard]] std::vector<Move> makeMoves(std::int64_t count);

// Where the puzzle stands at time `t`: each move's progress (0 to 1) and the
// move turning now (-1 while the solved figure rests). Every move takes
// `moveTime` (turning in its first 70 %); the scramble and its undoing are
// followed by a rest of `hold`, and the whole repeats. A negative time wraps
// into the cycle; one that is not finite counts as 0.
struct PuzzleStep
{
    std::vector<double> progress;
    std::int64_t active = -1;
};
[[nodiscard]] PuzzleStep solveCycle(double t, std::int64_t count, double moveTime, double hold);

} // namespace Mistglobe
