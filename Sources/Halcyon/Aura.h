#pragma once

#include "Tidemark/OrbFrame.h"

#include <cstdint>
#include <vector>

// The frame generators of the voice ring's two looks. Pure functions of
// (size in points, engine time, voice input, options) that build a fresh
// frame each call; callable from any thread.
namespace Halcyon {

// The ring look: six thin closed rings, circles tilted in 3-D and seen
// from the front, pushed in and out along their length by the skin field
// that follows the voice, precessing slowly and spreading with its drive,
// over a circular light whose colours run around a fixed hue wheel.
[[nodiscard]] Tidemark::OrbFrame auraFrame(double size, double t, const Tidemark::VoiceInput &input,
                                           const Tidemark::Options &opts);

// The mono look: two closed loops drawn as glossy tubes, bent by low
// harmonics that breathe while the voice is quiet and open up, wobble and
// twist as it grows; projected with a mild perspective and shaded per point
// from a fixed light. The frame carries the tube look read from the options.
[[nodiscard]] Tidemark::OrbFrame auraMonoFrame(double size, double t, const Tidemark::VoiceInput &input,
                                               const Tidemark::Options &opts);

// The ring look's hue wheel: nine stops, the last repeating the first.
[[nodiscard]] const std::vector<Tidemark::FrameLight::Stop> &auraSpectrum();

// A count option made whole: rounded with halves away from zero, at least
// `minimum`, at most `maximum` (which keeps a wild option from asking for
// an unbounded number of samples); a value that is not a number gives
// `minimum`.
[[nodiscard]] std::int64_t countOption(double value, std::int64_t minimum, std::int64_t maximum);

} // namespace Halcyon
