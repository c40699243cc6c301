#pragma once

#include "Tidemark/VoiceCanvas.h"
#include "Tidemark/VoiceMood.h"
#include "Tidemark/VoiceStyle.h"

#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string_view>

namespace Tidemark {
class VoiceMeter;
} // namespace Tidemark

namespace Halcyon {

enum class VoiceRingType { ring, mono };
[[nodiscard]] std::string_view rawValue(VoiceRingType type);
// The type whose raw value is exactly `raw` ("ring" or "mono").
[[nodiscard]] std::optional<VoiceRingType> voiceRingTypeFromRaw(std::string_view raw);

// The voice ring: a square, voice-reactive figure drawn by the voice
// engine's canvas in one of two looks, `ring` (thin rings over a coloured
// light) or `mono` (two glossy tube loops). It draws with the engine's
// single glow colour, never the colour ramp.
//
//   VoiceRing { type: "mono"; voiceState: "speaking"; size: 28; level: monitorLevel }
//
// `level` is what the ring hears (0…1): the ring reads it once a frame.
// From C++ a meter can be given instead (setMeter), and a style (setStyle),
// a mood (setMood) or one of the named emotions (setEmotion), and a
// direction (setDirection).
class VoiceRing : public Tidemark::VoiceCanvas
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Type type READ type WRITE setType NOTIFY ringChanged)
    Q_PROPERTY(State voiceState READ voiceStateValue WRITE setVoiceStateValue NOTIFY ringChanged)
    Q_PROPERTY(double size READ canvasSize WRITE setSize NOTIFY ringChanged)
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)
public:
    enum class Type { ring, mono };
    Q_ENUM(Type)
    enum class State { idle, listening, speaking, processing };
    Q_ENUM(State)

    explicit VoiceRing(QQuickItem *parent = nullptr);
    ~VoiceRing() override;

    [[nodiscard]] Type type() const { return m_type; }
    void setType(Type type);
    void setSize(double size);
    [[nodiscard]] double level() const { return m_level; }
    void setLevel(double level);

    // Meters the given microphone instead of `level`; null goes back to it.
    void setMeter(std::shared_ptr<Tidemark::VoiceMeter> meter);
    // The mood of a named emotion (none: no mood).
    void setEmotion(const std::optional<Tidemark::VoiceOrbEmotion> &emotion);
    [[nodiscard]] static std::optional<Tidemark::VoiceMood> moodOf(const std::optional<Tidemark::VoiceOrbEmotion> &emotion);

    // The engine preset of a look at a drawing size: the look's fixed table
    // with the segment count scaled by size and density.
    [[nodiscard]] static Tidemark::ResolvedPreset preset(VoiceRingType type, double size, double dots, double dotSize);

Q_SIGNALS:
    void ringChanged();
    void levelChanged();

private:
    [[nodiscard]] State voiceStateValue() const { return State(voiceState()); }
    void setVoiceStateValue(State state);
    void updateResolve();

    Type m_type = Type::ring;
    double m_level = 0;
};

} // namespace Halcyon
