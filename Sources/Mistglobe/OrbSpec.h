#pragma once

#include "Mistglobe/OrbFrame.h"

#include <array>
#include <map>
#include <optional>
#include <string_view>

// The vocabulary of the thinking orbs and the two constant tables that give
// each orb its look: the activity states, the figure (mode) each shows, the
// two sizes, and per mode its base option table and per-size preset.
namespace Mistglobe {

// The activity an orb shows; its raw value is the case name.
enum class OrbState { working, searching, solving, listening, connecting, weaving, composing, breathing, shaping };
// The nine figures; `ribbon` and `ring` share one generator.
enum class OrbMode { orbits, globe, rubik, wave, web, braid, ribbon, ring, morph };
// The design sizes; the raw value is the side in points.
enum class OrbSize { px64 = 64, px20 = 20 };

inline constexpr std::array<OrbState, 9> allOrbStates = {
    OrbState::working,   OrbState::searching, OrbState::solving,   OrbState::listening, OrbState::connecting,
    OrbState::weaving,   OrbState::composing, OrbState::breathing, OrbState::shaping};
inline constexpr std::array<OrbMode, 9> allOrbModes = {OrbMode::orbits, OrbMode::globe, OrbMode::rubik,
                                                       OrbMode::wave,   OrbMode::web,   OrbMode::braid,
                                                       OrbMode::ribbon, OrbMode::ring,  OrbMode::morph};
inline constexpr std::array<OrbSize, 2> allOrbSizes = {OrbSize::px64, OrbSize::px20};

[[nodiscard]] std::string_view rawValue(OrbState state);
[[nodiscard]] std::string_view rawValue(OrbMode mode);
[[nodiscard]] constexpr int rawValue(OrbSize size)
{
    return static_cast<int>(size);
}
// The state or mode whose raw value is exactly `raw` (case matters), if any.
[[nodiscard]] std::optional<OrbState> orbStateFromRaw(std::string_view raw);
[[nodiscard]] std::optional<OrbMode> orbModeFromRaw(std::string_view raw);
// px64 for 64, px20 for 20, nothing for any other side.
[[nodiscard]] std::optional<OrbSize> orbSizeFromRaw(int raw);

// The accessibility label: "Working…" and so on; `breathing` reads
// "Thinking…". Each ends in the one ellipsis character.
[[nodiscard]] std::string_view label(OrbState state);
// The figure a state shows: the n-th state shows the n-th mode.
[[nodiscard]] OrbMode mode(OrbState state);

namespace OrbSpec {

// How one mode is tuned at one size.
struct Preset
{
    double speed = 1;  // multiplier of animation time
    double count = 1;  // scales the base profile's dot and ring counts
    double size = 1;   // scales the base profile's radius options
    Options extra;     // laid over the scaled profile, replacing its keys

    friend bool operator==(const Preset &, const Preset &) = default;
};

// Each mode's base option table. Built once, read-only, safe from any thread.
[[nodiscard]] const std::map<OrbMode, Options> &baseProfiles();
// Each mode's preset per size. Built once, read-only, safe from any thread.
[[nodiscard]] const std::map<OrbMode, std::map<OrbSize, Preset>> &presets();

} // namespace OrbSpec

} // namespace Mistglobe
