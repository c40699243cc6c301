#include "Halcyon/VoiceRing.h"

#include "Halcyon/Aura.h"
#include "Tidemark/VoiceMeter.h"

#include <array>

namespace Halcyon {

using namespace Tidemark;

std::string_view rawValue(VoiceRingType type)
{
    return type == VoiceRingType::mono ? "mono" : "ring";
}

std::optional<VoiceRingType> voiceRingTypeFromRaw(std::string_view raw)
{
    for (const VoiceRingType type : {VoiceRingType::ring, VoiceRingType::mono})
        if (rawValue(type) == raw)
            return type;
    return std::nullopt;
}

ResolvedPreset VoiceRing::preset(VoiceRingType type, double size, double dots, double dotSize)
{
    if (type == VoiceRingType::ring)
        return ResolvedPreset::resolve(auraFrame, 1.6, 2, 1, 0.06, 0.9,
                                       LeanAmounts{0.21, 0.36, 0.28, 0, 0.49, 1.04, 1.01, 1.24, 0.92}, 32,
                                       Options{{"rings", 6}, {"segs", 140}}, Options{{"segs", 0.5}}, size, dots, dotSize);
    return ResolvedPreset::resolve(auraMonoFrame, 1.2, 4, 1, 0.06, 1,
                                   LeanAmounts{0.55, 0.36, 0.28, 0, 0, 0, 0, 1.24, 0.92}, 32, Options{{"segs", 180}},
                                   Options{{"segs", 0.5}}, size, dots, dotSize);
}

std::optional<VoiceMood> VoiceRing::moodOf(const std::optional<VoiceOrbEmotion> &emotion)
{
    if (!emotion)
        return std::nullopt;
    return Tidemark::mood(*emotion);
}

VoiceRing::VoiceRing(QQuickItem *parent) : VoiceCanvas(parent)
{
    setSource(VoiceSource::level([this] { return m_level; }));
    updateResolve();
}

VoiceRing::~VoiceRing() = default;

void VoiceRing::updateResolve()
{
    const VoiceRingType look = m_type == Type::mono ? VoiceRingType::mono : VoiceRingType::ring;
    setResolve([this, look](double size) {
        const VoiceStyle &current = style();
        return preset(look, size, current.dots, current.dotSize.value_or(1));
    });
}

void VoiceRing::setType(Type type)
{
    if (m_type == type)
        return;
    m_type = type;
    updateResolve();
    Q_EMIT ringChanged();
}

void VoiceRing::setVoiceStateValue(State state)
{
    if (voiceStateValue() == state)
        return;
    setVoiceState(VoiceState(state));
    Q_EMIT ringChanged();
}

void VoiceRing::setSize(double size)
{
    if (canvasSize() == size)
        return;
    setCanvasSize(size);
    Q_EMIT ringChanged();
}

void VoiceRing::setLevel(double level)
{
    if (m_level == level)
        return;
    // Read by the next frame; nothing else changes.
    m_level = level;
    Q_EMIT levelChanged();
}

void VoiceRing::setMeter(std::shared_ptr<VoiceMeter> meter)
{
    if (meter)
        setSource(VoiceSource::meter(std::move(meter)));
    else
        setSource(VoiceSource::level([this] { return m_level; }));
}

void VoiceRing::setEmotion(const std::optional<VoiceOrbEmotion> &emotion)
{
    setMood(moodOf(emotion));
}

} // namespace Halcyon
