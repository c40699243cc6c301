#pragma once

#include <optional>

namespace Tessaline::Platform {

// The volume of the default output device, 0 to 1.
class OutputVolume
{
public:
    virtual ~OutputVolume() = default;

    // None when it cannot be read right now.
    [[nodiscard]] virtual std::optional<double> volume() const = 0;
    virtual void setVolume(double level) = 0;
};

} // namespace Tessaline::Platform
