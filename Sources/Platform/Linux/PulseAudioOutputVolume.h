#pragma once

#include "Platform/OutputVolume.h"

#include <memory>

namespace Tessaline::Platform {

class PulseAudioContext;

// The default sink of the sound server. The main volume is the sink's
// loudest channel (PA_VOLUME_NORM is 1); writing it scales every channel
// alike, so the balance stays. Elements 1 and 2 are the sink's first two
// channel values. The mute switch is the sink's own (element 0 only).
class PulseAudioOutputVolume final : public OutputVolume
{
public:
    explicit PulseAudioOutputVolume(std::shared_ptr<PulseAudioContext> context);
    ~PulseAudioOutputVolume() override;

    [[nodiscard]] std::optional<double> volume() const override { return elementVolume(0); }
    void setVolume(double level) override { setElementVolume(0, level); }
    [[nodiscard]] bool hasDevice() const override;
    [[nodiscard]] std::optional<double> elementVolume(int element) const override;
    bool setElementVolume(int element, double level) override;
    [[nodiscard]] std::optional<bool> elementMuted(int element) const override;
    bool setElementMuted(int element, bool muted) override;

private:
    std::shared_ptr<PulseAudioContext> m_context;
};

} // namespace Tessaline::Platform
