#pragma once

#include <span>

namespace Tessaline {

// A cheap energy test that keeps silent recordings away from the
// recogniser: true once five 20 ms windows of 16 kHz samples have a mean
// square above 6.25e-6 (a level above 0.0025), anywhere in the recording.
namespace DictationAudioGate {

inline constexpr std::size_t minimumSamples = 1600;
inline constexpr std::size_t windowSamples = 320;
inline constexpr float loudMeanSquare = 6.25e-6f;
inline constexpr int loudWindowsNeeded = 5;

[[nodiscard]] bool hasVoiceEnergy(std::span<const float> samples);

} // namespace DictationAudioGate

} // namespace Tessaline
