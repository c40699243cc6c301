#pragma once

#include "Platform/InputIdle.h"

namespace Tessaline::Testing {

// The seconds since the last input, as the test sets them.
class FakeInputIdle final : public Platform::InputIdle
{
public:
    std::optional<double> idle = 0.0;
    [[nodiscard]] std::optional<double> secondsSinceLastInput() const override { return idle; }
};

} // namespace Tessaline::Testing
