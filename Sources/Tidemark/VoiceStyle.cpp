#include "Tidemark/VoiceStyle.h"

#include "Drawing/Rounding.h"

#include <algorithm>
#include <cmath>

namespace Tidemark {

std::string_view rawValue(VoiceState state)
{
    constexpr std::array<std::string_view, 4> names{"idle", "listening", "speaking", "processing"};
    return names[std::size_t(state)];
}

std::optional<VoiceState> voiceStateFromRaw(std::string_view raw)
{
    for (const VoiceState state : allVoiceStates)
        if (rawValue(state) == raw)
            return state;
    return std::nullopt;
}

std::string_view label(VoiceState state)
{
    constexpr std::array<std::string_view, 4> labels{"Waiting", "Listening", "Speaking", "Thinking"};
    return labels[std::size_t(state)];
}

VoiceSource VoiceSource::meter(std::shared_ptr<VoiceMeter> meter)
{
    VoiceSource source;
    source.m_value = std::move(meter);
    return source;
}

VoiceSource VoiceSource::level(std::function<double()> level)
{
    VoiceSource source;
    source.m_value = std::move(level);
    return source;
}

VoiceSource VoiceSource::silence()
{
    return {};
}

VoiceSource::Kind VoiceSource::kind() const
{
    switch (m_value.index()) {
    case 1:
        return Kind::meter;
    case 2:
        return Kind::level;
    default:
        return Kind::silence;
    }
}

VoiceMeter *VoiceSource::meterObject() const
{
    const auto *meter = std::get_if<std::shared_ptr<VoiceMeter>>(&m_value);
    return meter ? meter->get() : nullptr;
}

const std::function<double()> &VoiceSource::levelFunction() const
{
    static const std::function<double()> none;
    const auto *level = std::get_if<std::function<double()>>(&m_value);
    return level ? *level : none;
}

ResolvedPreset ResolvedPreset::resolve(FrameFunction frame, double speed, double driveGain, double gain, double attack,
                                       double voiceSpeed, LeanAmounts lean, double leanMargin, Options opts,
                                       const Options &counts, double size, double dots, double dotSize)
{
    double s = size / 200;
    s = s >= 0.2 ? std::min(s, 1.4) : 0.2;
    const double d = dots >= 0.1 ? dots : 0.1;
    const double base = d * s;
    if (!opts.empty()) {
        for (const auto &[key, exponent] : counts) {
            const auto found = opts.find(key);
            if (found != opts.end())
                found->second = std::max(Tessaline::roundHalfAway(found->second * std::pow(base, exponent)), 1.0);
        }
    }
    if (dotSize != 1)
        opts.insert_or_assign("rMul", dotSize >= 0.1 ? dotSize : 0.1);
    return {std::move(frame), speed, driveGain, gain, attack, voiceSpeed, lean, leanMargin, std::move(opts)};
}

} // namespace Tidemark
