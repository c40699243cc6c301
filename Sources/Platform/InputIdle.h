#pragma once

#include <optional>

namespace Tessaline::Platform {

// How long the user has left the keyboard and pointer alone in this login
// session.
class InputIdle
{
public:
    virtual ~InputIdle() = default;

    // Seconds since the last input event of any kind; nothing when the
    // session cannot tell.
    [[nodiscard]] virtual std::optional<double> secondsSinceLastInput() const = 0;
};

} // namespace Tessaline::Platform
