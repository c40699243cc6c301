#pragma once

#include <array>
#include <optional>
#include <string_view>

// The voice figure's mood: a point in a valence–arousal plane with a
// confidence, turned into one colour (mixed in OKLab, so a blend between red
// and green passes through natural hues), and the glow that eases toward it.
namespace Tidemark {

// A colour on the sRGB 0 to 255 scale. Nothing clamps its channels.
struct RGB
{
    constexpr RGB(double r, double g, double b) : r(r), g(g), b(b) {}

    double r;
    double g;
    double b;

    friend constexpr bool operator==(const RGB &, const RGB &) = default;
};

// A colour in the OKLab space (its published definition): lightness L and
// the two opponent axes a and b.
struct OKLab
{
    double L;
    double a;
    double b;

    // The sRGB colour's OKLab coordinates (channels taken through the sRGB
    // transfer function).
    [[nodiscard]] static OKLab from(const RGB &color);
    // Back to sRGB: each linear channel limited to at most 1, a negative or
    // not-a-number one taken as 0, then encoded.
    [[nodiscard]] RGB rgb() const;
    // Each of the three coordinates interpolated.
    [[nodiscard]] static OKLab lerp(const OKLab &from, const OKLab &to, double t);
};

struct VoiceMood
{
    // Clamps valence to -1...1 and the others to 0...1; a value that is not a
    // number counts as 0.
    VoiceMood(double valence, double arousal, double confidence);

    double valence;     // unpleasant -1 to pleasant 1
    double arousal;     // calm 0 to excited 1
    double confidence;  // 0: the mood tints nothing

    friend bool operator==(const VoiceMood &, const VoiceMood &) = default;

    static const VoiceMood neutral;
    static const VoiceMood happy;
    static const VoiceMood angry;
    static const VoiceMood sad;
    static const VoiceMood calm;

    // The mood's colour: from red (negative) to green (positive) when
    // excited, from rose to blue when calm, valence deciding the hue between
    // -0.35 and +0.35 and arousal mixing the two. Confidence does not enter.
    [[nodiscard]] RGB color() const;

    // A mood estimated from the voice's tone merged with one estimated from
    // the meaning of the words, `meaningWeight` (0...1) saying how far the
    // words count for the valence (and the tone for the arousal).
    [[nodiscard]] static VoiceMood blend(const std::optional<VoiceMood> &tone, const std::optional<VoiceMood> &meaning,
                                         double meaningWeight);
};

// The three named moods of the voice orb.
enum class VoiceOrbEmotion { positive, negative, calm };
inline constexpr std::array<VoiceOrbEmotion, 3> allVoiceOrbEmotions = {
    VoiceOrbEmotion::positive, VoiceOrbEmotion::negative, VoiceOrbEmotion::calm};
[[nodiscard]] std::string_view rawValue(VoiceOrbEmotion emotion);
// The emotion whose raw value is exactly `raw` ("positive", "negative", "calm").
[[nodiscard]] std::optional<VoiceOrbEmotion> voiceOrbEmotionFromRaw(std::string_view raw);
[[nodiscard]] VoiceMood mood(VoiceOrbEmotion emotion);
[[nodiscard]] RGB color(VoiceOrbEmotion emotion);

// The fixed colours a style's accent may name.
enum class VoiceAccent { green, red, blue };
inline constexpr std::array<VoiceAccent, 3> allVoiceAccents = {VoiceAccent::green, VoiceAccent::red,
                                                               VoiceAccent::blue};
[[nodiscard]] std::string_view rawValue(VoiceAccent accent);
[[nodiscard]] std::optional<VoiceAccent> voiceAccentFromRaw(std::string_view raw);
[[nodiscard]] RGB color(VoiceAccent accent);

// The glow of the mood, eased over time: its amount rises with a time
// constant of 0.7 s and falls with 1.1 s; its colour follows with 0.6 s, but
// jumps to the target while the glow is faint (below 0.03) so it never fades
// in from a stale hue. One per engine, used on the thread that draws.
class GlowFollower
{
public:
    GlowFollower() = default;

    [[nodiscard]] RGB color() const { return m_color; }
    [[nodiscard]] double amount() const { return m_amount; }

    // One frame of `dt` seconds toward `target` at `strength` (at most 1; an
    // absent target or a strength not above 0 fades the glow out, keeping the
    // colour). `still` (motion held) jumps to the target at once.
    void step(double dt, const std::optional<RGB> &target, double strength, bool still);

private:
    RGB m_color{0, 0, 0};
    double m_amount = 0;
};

} // namespace Tidemark
