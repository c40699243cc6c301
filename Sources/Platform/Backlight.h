#pragma once

#include <optional>

namespace Tessaline::Platform {

// The brightness of the built-in display, 0 to 1. Where the machine has no
// backlight it can be neither read nor set.
class Backlight
{
public:
    virtual ~Backlight() = default;

    [[nodiscard]] virtual std::optional<double> brightness() const = 0;
    // True when the new level was accepted.
    virtual bool setBrightness(double level) = 0;
};

} // namespace Tessaline::Platform
