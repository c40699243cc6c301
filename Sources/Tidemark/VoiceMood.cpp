#include "Tidemark/VoiceMood.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Tidemark {

namespace {

double decode(double channel)
{
    const double x = channel / 255;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double encode(double linear)
{
    double x = std::min(linear, 1.0);
    if (!(x >= 0))
        x = 0;
    const double encoded = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    return encoded * 255;
}

double clampedOrZero(double x, double lo, double hi)
{
    return std::isnan(x) ? 0 : std::clamp(x, lo, hi);
}

// The weighted mean of a and b, or `fallback` when both weights are 0.
double weightedMean(double a, double wa, double b, double wb, double fallback)
{
    const double total = wa + wb;
    return total > 0 ? (a * wa + b * wb) / total : fallback;
}

constexpr RGB positiveColor{92, 224, 150};
constexpr RGB negativeColor{255, 104, 104};
constexpr RGB calmColor{104, 162, 255};
constexpr RGB calmNegativeColor{230, 92, 112};

} // namespace

OKLab OKLab::from(const RGB &color)
{
    const double R = decode(color.r), G = decode(color.g), B = decode(color.b);
    const double l = std::cbrt(0.4122214708 * R + 0.5363325363 * G + 0.0514459929 * B);
    const double m = std::cbrt(0.2119034982 * R + 0.6806995451 * G + 0.1073969566 * B);
    const double s = std::cbrt(0.0883024619 * R + 0.2817188376 * G + 0.6299787005 * B);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

RGB OKLab::rgb() const
{
    const double l0 = L + 0.3963377774 * a + 0.2158037573 * b;
    const double m0 = L - 0.1055613458 * a - 0.0638541728 * b;
    const double s0 = L - 0.0894841775 * a - 1.2914855480 * b;
    const double l = l0 * l0 * l0, m = m0 * m0 * m0, s = s0 * s0 * s0;
    return {encode(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
            encode(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
            encode(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)};
}

OKLab OKLab::lerp(const OKLab &from, const OKLab &to, double t)
{
    return {from.L + (to.L - from.L) * t, from.a + (to.a - from.a) * t, from.b + (to.b - from.b) * t};
}

VoiceMood::VoiceMood(double valence, double arousal, double confidence)
    : valence(clampedOrZero(valence, -1, 1)), arousal(clampedOrZero(arousal, 0, 1)),
      confidence(clampedOrZero(confidence, 0, 1))
{
}

const VoiceMood VoiceMood::neutral{0, 0.3, 0};
const VoiceMood VoiceMood::happy{0.8, 0.75, 1};
const VoiceMood VoiceMood::angry{-0.75, 0.85, 1};
const VoiceMood VoiceMood::sad{-0.7, 0.15, 1};
const VoiceMood VoiceMood::calm{0.6, 0.15, 1};

RGB VoiceMood::color() const
{
    const double x = std::clamp((valence + 0.35) / 0.7, 0.0, 1.0);
    const double t = x * x * (3 - 2 * x);
    const OKLab hi = OKLab::lerp(OKLab::from(negativeColor), OKLab::from(positiveColor), t);
    const OKLab lo = OKLab::lerp(OKLab::from(calmNegativeColor), OKLab::from(calmColor), t);
    return OKLab::lerp(lo, hi, arousal).rgb();
}

VoiceMood VoiceMood::blend(const std::optional<VoiceMood> &tone, const std::optional<VoiceMood> &meaning,
                           double meaningWeight)
{
    const double tc = tone ? tone->confidence : 0, mc = meaning ? meaning->confidence : 0;
    const double tv = tone ? tone->valence : 0, mv = meaning ? meaning->valence : 0;
    const double ta = tone ? tone->arousal : 0.3, ma = meaning ? meaning->arousal : 0.3;
    const double w = clampedOrZero(meaningWeight, 0, 1);
    if (tc + mc <= 0.001)
        return VoiceMood(mv, ta, 0);
    const double valence = weightedMean(tv, tc * (1 - w), mv, mc * w, 0);
    const double arousal = weightedMean(ta, tc * w, ma, mc * (1 - w), 0.3);
    return VoiceMood(valence, arousal, 1 - (1 - tc) * (1 - mc));
}

std::string_view rawValue(VoiceOrbEmotion emotion)
{
    constexpr std::array<std::string_view, 3> names = {"positive", "negative", "calm"};
    return names[std::size_t(emotion)];
}

std::optional<VoiceOrbEmotion> voiceOrbEmotionFromRaw(std::string_view raw)
{
    for (VoiceOrbEmotion emotion : allVoiceOrbEmotions)
        if (rawValue(emotion) == raw)
            return emotion;
    return std::nullopt;
}

VoiceMood mood(VoiceOrbEmotion emotion)
{
    switch (emotion) {
    case VoiceOrbEmotion::negative:
        return VoiceMood::angry;
    case VoiceOrbEmotion::calm:
        return VoiceMood::calm;
    case VoiceOrbEmotion::positive:
        break;
    }
    return VoiceMood::happy;
}

RGB color(VoiceOrbEmotion emotion)
{
    switch (emotion) {
    case VoiceOrbEmotion::negative:
        return negativeColor;
    case VoiceOrbEmotion::calm:
        return calmColor;
    case VoiceOrbEmotion::positive:
        break;
    }
    return positiveColor;
}

std::string_view rawValue(VoiceAccent accent)
{
    constexpr std::array<std::string_view, 3> names = {"green", "red", "blue"};
    return names[std::size_t(accent)];
}

std::optional<VoiceAccent> voiceAccentFromRaw(std::string_view raw)
{
    for (VoiceAccent accent : allVoiceAccents)
        if (rawValue(accent) == raw)
            return accent;
    return std::nullopt;
}

RGB color(VoiceAccent accent)
{
    switch (accent) {
    case VoiceAccent::red:
        return negativeColor;
    case VoiceAccent::blue:
        return calmColor;
    case VoiceAccent::green:
        break;
    }
    return positiveColor;
}

void GlowFollower::step(double dt, const std::optional<RGB> &target, double strength, bool still)
{
    const double s = (!target || !(strength > 0)) ? 0 : std::min(strength, 1.0);
    const double tau = m_amount < s ? 0.7 : 1.1;
    const double k = still ? 1 : 1 - std::exp(-dt / tau);
    m_amount += (s - m_amount) * k;
    if (!target)
        return;
    const double kc = (m_amount < 0.03 || still) ? 1 : 1 - std::exp(-dt / 0.6);
    m_color = {m_color.r + (target->r - m_color.r) * kc, m_color.g + (target->g - m_color.g) * kc,
               m_color.b + (target->b - m_color.b) * kc};
}

} // namespace Tidemark
