#pragma once

#include "Platform/LoginItems.h"

#include <optional>
#include <utility>

namespace Tessaline::Testing {
using namespace Tessaline::Platform;

// A login-item service that only remembers what it was told; tests count the
// calls and can make the next one fail.
class FakeLoginItems final : public LoginItems
{
public:
    LoginItemStatus currentStatus = LoginItemStatus::notRegistered;
    int registerCalls = 0;
    int unregisterCalls = 0;
    std::optional<LoginItemError> nextFailure;

    [[nodiscard]] LoginItemStatus status() const override { return currentStatus; }
    std::expected<void, LoginItemError> registerApplication() override
    {
        ++registerCalls;
        if (nextFailure)
            return std::unexpected(*std::exchange(nextFailure, std::nullopt));
        currentStatus = LoginItemStatus::enabled;
        return {};
    }
    std::expected<void, LoginItemError> unregisterApplication() override
    {
        ++unregisterCalls;
        if (nextFailure)
            return std::unexpected(*std::exchange(nextFailure, std::nullopt));
        currentStatus = LoginItemStatus::notRegistered;
        return {};
    }
};

} // namespace Tessaline::Testing
