#pragma once

#include <optional>

namespace Tessaline::Platform {

// The default output device's volume and mute switch.
//
// Element 0 is the device's main volume: the level its loudest channel has,
// set so that the balance between channels stays. Elements 1 and 2 are its
// first two channels. Levels are 0 to 1, 1 being the device's normal full
// volume. Reads give none and writes false when there is no such device or
// element, or the sound server does not answer.
class OutputVolume
{
public:
    virtual ~OutputVolume() = default;

    // The main volume, what ducking lowers.
    [[nodiscard]] virtual std::optional<double> volume() const = 0;
    virtual void setVolume(double level) = 0;

    [[nodiscard]] virtual bool hasDevice() const { return volume().has_value(); }
    [[nodiscard]] virtual std::optional<double> elementVolume(int element) const
    {
        return element == 0 ? volume() : std::nullopt;
    }
    virtual bool setElementVolume(int element, double level)
    {
        if (element != 0 || !volume())
            return false;
        setVolume(level);
        return true;
    }
    [[nodiscard]] virtual std::optional<bool> elementMuted(int element) const { return std::nullopt; }
    virtual bool setElementMuted(int element, bool muted) { return false; }
};

} // namespace Tessaline::Platform
