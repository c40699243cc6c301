#pragma once

#include <QString>

#include <expected>

namespace Tessaline::Platform {

// What the desktop knows about starting the application at login.
enum class LoginItemStatus {
    notRegistered,
    enabled,
    requiresApproval,
    notFound,
};

struct LoginItemError
{
    QString description;
};

// The login-item service for the application itself: no separate helper
// program, the application is started at login.
class LoginItems
{
public:
    virtual ~LoginItems() = default;

    [[nodiscard]] virtual LoginItemStatus status() const = 0;
    virtual std::expected<void, LoginItemError> registerApplication() = 0;
    virtual std::expected<void, LoginItemError> unregisterApplication() = 0;
};

} // namespace Tessaline::Platform
