#include "Mistglobe/OrbSpec.h"

#include <cstddef>

namespace Mistglobe {

namespace {

constexpr std::array<std::string_view, 9> stateNames = {"working",    "searching", "solving",
                                                        "listening",  "connecting", "weaving",
                                                        "composing",  "breathing",  "shaping"};
constexpr std::array<std::string_view, 9> stateLabels = {"Working…",    "Searching…", "Solving…",
                                                         "Listening…",  "Connecting…", "Weaving…",
                                                         "Composing…",  "Thinking…",   "Shaping…"};
constexpr std::array<std::string_view, 9> modeNames = {"orbits", "globe",  "rubik", "wave", "web",
                                                       "braid",  "ribbon", "ring",  "morph"};

} // namespace

std::string_view rawValue(OrbState state)
{
    return stateNames[std::size_t(state)];
}

std::string_view rawValue(OrbMode mode)
{
    return modeNames[std::size_t(mode)];
}

std::optional<OrbState> orbStateFromRaw(std::string_view raw)
{
    for (OrbState state : allOrbStates)
        if (rawValue(state) == raw)
            return state;
    return std::nullopt;
}

std::optional<OrbMode> orbModeFromRaw(std::string_view raw)
{
    for (OrbMode mode : allOrbModes)
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

std::optional<OrbSize> orbSizeFromRaw(int raw)
{
    for (OrbSize size : allOrbSizes)
        if (rawValue(size) == raw)
            return size;
    return std::nullopt;
}

std::string_view label(OrbState state)
{
    return stateLabels[std::size_t(state)];
}

OrbMode mode(OrbState state)
{
    return allOrbModes[std::size_t(state)];
}

namespace OrbSpec {

const std::map<OrbMode, Options> &baseProfiles()
{
    static const std::map<OrbMode, Options> profiles = {
        {OrbMode::orbits,
         {{"orbitN", 12}, {"ghostN", 40}, {"ghostR", 0.9}, {"ghostA", 0.5}, {"particles", 3}, {"partR", 1.2},
          {"partRDepth", 1.6}, {"rsPow", 0.6}, {"rMin", 0.3}}},
        {OrbMode::globe,
         {{"latRings", 17}, {"lonDensity", 44}, {"rBase", 0.6}, {"rDepth", 1.7}, {"rBoost", 1.0}, {"inkFar", 0.62},
          {"inkSpan", 0.54}, {"rsPow", 0.6}, {"rMin", 0.3}}},
        {OrbMode::rubik,
         {{"latRings", 15}, {"lonDensity", 40}, {"moveCount", 14}, {"rBase", 0.6}, {"rDepth", 1.7}, {"rActive", 0.3},
          {"inkFar", 0.62}, {"inkSpan", 0.54}, {"rsPow", 0.6}, {"rMin", 0.3}}},
        {OrbMode::wave,
         {{"rings", 15}, {"lonDensity", 40}, {"rBase", 0.6}, {"rDepth", 1.7}, {"rsPow", 0.6}, {"rMin", 0.3}}},
        {OrbMode::web,
         {{"nodeN", 30}, {"thr", 0.72}, {"signals", 5}, {"nodeR", 1.4}, {"nodeRDepth", 1.8}, {"lineW", 0.8},
          {"rsPow", 0.6}, {"rMin", 0.3}}},
        {OrbMode::braid,
         {{"strandN", 52}, {"turns", 3}, {"ghostN", 150}, {"rBase", 1.2}, {"rDepth", 1.8}, {"rsPow", 0.6},
          {"rMin", 0.3}}},
        {OrbMode::ribbon,
         {{"lanes", 5}, {"segs", 88}, {"ghostN", 150}, {"rBase", 1.1}, {"rDepth", 1.7}, {"rsPow", 0.6}, {"rMin", 0.3}}},
        {OrbMode::ring,
         {{"lanes", 5}, {"segs", 88}, {"ghostN", 0}, {"faceOn", 1}, {"rBase", 1.1}, {"rDepth", 1.7}, {"rsPow", 0.6},
          {"rMin", 0.3}}},
        {OrbMode::morph, {{"rDot", 0.021}, {"iconD", 1.0}, {"rMin", 0.25}}},
    };
    return profiles;
}

const std::map<OrbMode, std::map<OrbSize, Preset>> &presets()
{
    using enum OrbSize;
    static const std::map<OrbMode, std::map<OrbSize, Preset>> table = {
        {OrbMode::orbits, {{px64, {1.885, 1.0, 1.0, {}}}, {px20, {3.9, 0.238, 2.4, {}}}}},
        {OrbMode::globe,
         {{px64, {2.015, 0.42, 1.15, {{"scanMul", 4.08}, {"dimBase", 0.45}}}},
          {px20, {2.665, 0.105, 1.75, {{"scanMul", 4.335}, {"dimBase", 0.45}}}}}},
        {OrbMode::rubik, {{px64, {1.82, 0.35, 1.05, {}}}, {px20, {1.95, 0.088, 1.9, {}}}}},
        {OrbMode::wave, {{px64, {4.388, 0.341, 1.0, {}}}, {px20, {3.998, 0.105, 1.6, {}}}}},
        {OrbMode::web, {{px64, {3.315, 1.35, 0.95, {}}}, {px20, {6.63, 0.25, 1.52, {}}}}},
        {OrbMode::braid, {{px64, {1.625, 0.5, 1.0, {}}}, {px20, {2.75, 0.1125, 1.36, {}}}}},
        {OrbMode::ribbon,
         {{px64, {2.34, 0.25, 0.85, {{"spin", 0}, {"bandMul", 3.9}, {"wobMul", 1.0}}}},
          {px20, {3.12, 0.051, 1.073, {{"spin", 0}, {"bandMul", 4.94}, {"wobMul", 1.0}}}}}},
        {OrbMode::ring,
         {{px64, {3.24, 0.25, 0.956, {{"spin", 0}, {"bandMul", 3.627}, {"wobMul", 0.368}}}},
          {px20, {3.78, 0.028, 1.622, {{"spin", 0}, {"bandMul", 3.968}, {"wobMul", 0.565}}}}}},
        {OrbMode::morph,
         {{px64, {2.405, 0.702, 0.395, {{"spread", 1.45}}}}, {px20, {2.08, 0.53, 1.011, {{"spread", 1.45}}}}}},
    };
    return table;
}

} // namespace OrbSpec

} // namespace Mistglobe
