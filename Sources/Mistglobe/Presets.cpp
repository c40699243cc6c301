#include "Mistglobe/Presets.h"

#include "Drawing/Rounding.h"
#include "Mistglobe/LatticeFrames.h"
#include "Mistglobe/MorphFrames.h"
#include "Mistglobe/OrbitFrames.h"
#include "Mistglobe/StrandFrames.h"
#include "Mistglobe/WebFrames.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace Mistglobe {

using Tessaline::roundHalfAway;

Options scaleCounts(Options opts, double f)
{
    const double s = std::sqrt(f);
    std::set<std::string, std::less<>> scaled;
    auto unscaled = [&](std::string_view key) { return has(opts, key) && !scaled.contains(key); };

    constexpr std::pair<std::string_view, std::string_view> pairs[] = {
        {"latRings", "lonDensity"}, {"rings", "lonDensity"}, {"lanes", "segs"}};
    for (const auto &[first, second] : pairs) {
        if (!unscaled(first) || !unscaled(second))
            continue;
        for (std::string_view key : {first, second}) {
            double &value = opts.find(key)->second;
            value = std::max(roundHalfAway(s * value), 2.0);
            scaled.emplace(key);
        }
    }
    for (std::string_view key : {"orbitN", "ghostN", "nodeN", "strandN", "signals"}) {
        if (!unscaled(key))
            continue;
        double &value = opts.find(key)->second;
        if (value != 0)
            value = std::max(roundHalfAway(f * value), 1.0);
        scaled.emplace(key);
    }
    if (const auto icon = opts.find("iconD"); icon != opts.end())
        icon->second = std::max(f * icon->second, 0.02);
    return opts;
}

Options scaleRadii(Options opts, double f)
{
    for (std::string_view key :
         {"rBase", "rDepth", "rActive", "rDot", "ghostR", "partR", "partRDepth", "nodeR", "nodeRDepth"}) {
        if (const auto found = opts.find(key); found != opts.end())
            found->second *= f;
    }
    opts["rSizeMul"] = f * opt(opts, "rSizeMul", 1);
    return opts;
}

const ResolvedPreset &resolvePreset(OrbState state, OrbSize size)
{
    static std::mutex cacheLock;
    static std::unordered_map<std::string, ResolvedPreset> cache;

    std::string key(rawValue(state));
    key += '-';
    key += std::to_string(rawValue(size));

    const std::lock_guard lock(cacheLock);
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    const OrbMode figure = mode(state);
    const OrbSpec::Preset &preset = OrbSpec::presets().at(figure).at(size);
    Options opts = OrbSpec::baseProfiles().at(figure);
    if (preset.count != 1)
        opts = scaleCounts(std::move(opts), preset.count);
    if (preset.size != 1)
        opts = scaleRadii(std::move(opts), preset.size);
    for (const auto &[name, value] : preset.extra)
        opts[name] = value;
    // Elements of an unordered_map keep their address when it grows, and
    // entries are never replaced, so the reference returned stays valid.
    return cache.emplace(std::move(key), ResolvedPreset{figure, preset.speed, std::move(opts)}).first->second;
}

OrbFrame orbFrame(const ResolvedPreset &preset, double size, double t)
{
    switch (preset.mode) {
    case OrbMode::orbits:
        return frameOrbits(size, t, preset.opts);
    case OrbMode::globe:
        return frameGlobe(size, t, preset.opts);
    case OrbMode::rubik:
        return frameRubik(size, t, preset.opts);
    case OrbMode::wave:
        return frameWave(size, t, preset.opts);
    case OrbMode::web:
        return frameWeb(size, t, preset.opts);
    case OrbMode::braid:
        return frameBraid(size, t, preset.opts);
    case OrbMode::ribbon:
    case OrbMode::ring:
        return frameRibbon(size, t, preset.opts);
    case OrbMode::morph:
        return frameMorph(size, t, preset.opts);
    }
    return {};
}

OrbFrame orbFrame(OrbState state, OrbSize size, double t)
{
    return orbFrame(resolvePreset(state, size), rawValue(size), t);
}

} // namespace Mistglobe
