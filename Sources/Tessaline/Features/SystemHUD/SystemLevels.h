#pragma once

#include <optional>
#include <vector>

namespace Tessaline {

namespace Platform {
class Backlight;
class OutputVolume;
} // namespace Platform

// The levels the volume and brightness display reads and sets: the default
// output's volume (its main element, else the mean of its first two
// channels) and mute switch, and the display's brightness. Failures are
// none or false, never an error.
namespace SystemLevels {

struct Volume
{
    double level = 0;
    bool muted = false;
    friend bool operator==(const Volume &, const Volume &) = default;
};

// The main element's volume alone when it reads, else what channels 1 and
// 2 read (none, one or two values).
[[nodiscard]] std::vector<double> volumeValues(const Platform::OutputVolume &output);
// Writes the main element; when that fails, channels 1 and 2 (both tried):
// true when any write took.
bool setVolume(Platform::OutputVolume &output, double level);
// The mute switch likewise.
bool setMuted(Platform::OutputVolume &output, bool muted);

// The mean of the volume values and the main mute switch (unreadable is
// not muted); without values (0, muted) when muted, else none. None
// without an output device.
[[nodiscard]] std::optional<Volume> readVolume(const Platform::OutputVolume *output);
// The brightness held within 0…1; none when it cannot be read or is not a
// number.
[[nodiscard]] std::optional<double> readBrightness(const Platform::Backlight *backlight);

// One key step from `level`: snapped to a grid of 16 (64 when fine) steps
// per unit, moved one step in `direction` (+1 or -1), then held within 0…1.
[[nodiscard]] double stepped(double level, int direction, bool fine);

} // namespace SystemLevels

} // namespace Tessaline
