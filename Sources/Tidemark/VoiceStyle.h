#pragma once

#include "Tidemark/Lean.h"
#include "Tidemark/OrbFrame.h"
#include "Tidemark/VoiceMood.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What a client of the voice engine says it wants drawn: the conversational
// state, where the heard sound comes from, the look and feel, and the
// engine preset a look resolves to at a drawing size. Plain values; a
// source shares its meter or level function with its copies.
namespace Tidemark {

class VoiceMeter;

enum class VoiceState { idle, listening, speaking, processing };
inline constexpr std::array<VoiceState, 4> allVoiceStates{VoiceState::idle, VoiceState::listening,
                                                          VoiceState::speaking, VoiceState::processing};
[[nodiscard]] std::string_view rawValue(VoiceState state);
// The state whose raw value is exactly `raw` ("idle", "listening",
// "speaking", "processing").
[[nodiscard]] std::optional<VoiceState> voiceStateFromRaw(std::string_view raw);
// The accessible label: "Waiting", "Listening", "Speaking", "Thinking".
[[nodiscard]] std::string_view label(VoiceState state);

// `automatic` follows the surrounding interface's colour scheme.
enum class VoiceTheme { automatic, dark, light };

// Where the heard level comes from: the microphone meter (read once a
// frame), a function the client supplies (called once a frame, on the
// thread that draws), or nothing.
class VoiceSource
{
public:
    enum class Kind { meter, level, silence };

    [[nodiscard]] static VoiceSource meter(std::shared_ptr<VoiceMeter> meter);
    [[nodiscard]] static VoiceSource level(std::function<double()> level);
    [[nodiscard]] static VoiceSource silence();

    [[nodiscard]] Kind kind() const;
    // The meter of a `meter` source, else null.
    [[nodiscard]] VoiceMeter *meterObject() const;
    // The function of a `level` source, else an empty one.
    [[nodiscard]] const std::function<double()> &levelFunction() const;

private:
    std::variant<std::monostate, std::shared_ptr<VoiceMeter>, std::function<double()>> m_value;
};

struct VoiceStyle
{
    double speed = 1.0;                   // times the preset's speed: the follower's rate
    double sensitivity = 0.85;            // times the preset's gain: the feed's sensitivity
    double threshold = 0.04;              // the follower's gate
    std::optional<double> attack;         // none: the preset's
    double release = 0.32;
    double idle = 0.1;
    double calm = 0.4;
    std::optional<double> voiceSpeed;     // times the preset's drive gain; none: the preset's
    VoiceTheme theme = VoiceTheme::automatic;
    double dots = 1.0;                    // density of the scalable counts
    std::optional<double> dotSize;        // mark size ("rMul" when not 1)
    Options opts;                         // laid over the preset's options every frame
    bool paused = false;                  // no frames; the animation held still
    double saturation = 2.0;              // colourful mode: up to 1 the accent's strength, above it the vividness
    double colorBrightness = 1.02;
    double colorHue = 0;
    double gradientStart = 0.1;
    double gradientWidth = 0.6;
    double gradientAngle = 99;            // degrees
    double gradientSpin = 12;             // degrees a second of the follower's clock
    double neutral = 1.0;
    std::optional<VoiceAccent> accent;    // none: the mood glow's colour
    double moodStrength = 1.0;
    std::optional<LeanAmounts> lean;      // none: the preset's
    std::optional<double> leanMargin;     // none: the preset's
    double leanSpeed = 1.0;               // the follower's pan speed
};

// A frame generator: (size in points, time, input, options) to a fresh
// frame. Pure and callable from any thread.
using FrameFunction = std::function<OrbFrame(double size, double t, const VoiceInput &input, const Options &opts)>;

// The engine parameters of one look at one drawing size.
struct ResolvedPreset
{
    FrameFunction frame;
    double speed = 1;
    double driveGain = 1;
    double gain = 1;
    double attack = 0.06;
    double voiceSpeed = 1;
    LeanAmounts lean{};
    double leanMargin = 0;
    Options opts;

    // The preset with its count options scaled: each key of `counts` whose
    // option is there becomes max(round(v × b^exponent), 1), b being the
    // density (`dots`, at least 0.1) times the size factor (size / 200
    // within 0.2 … 1.4); a `dotSize` other than 1 sets "rMul" (at least
    // 0.1). Pure; any thread.
    [[nodiscard]] static ResolvedPreset resolve(FrameFunction frame, double speed, double driveGain, double gain,
                                                double attack, double voiceSpeed, LeanAmounts lean, double leanMargin,
                                                Options opts, const Options &counts, double size, double dots,
                                                double dotSize);
};

} // namespace Tidemark
