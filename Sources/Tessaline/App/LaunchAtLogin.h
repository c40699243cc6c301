#pragma once

#include "Platform/LoginItems.h"

#include <functional>

namespace Tessaline {

// Starting the application at login. It holds no state of its own: the
// login-item service keeps the status, which the settings page reads back.
class LaunchAtLogin
{
public:
    using LineWriter = std::function<void(const QString &)>;

    // `writeLine` receives the failure line; it writes to standard output
    // unless a test gives its own.
    explicit LaunchAtLogin(Platform::LoginItems &items, LineWriter writeLine = {});

    // Makes the application a login item (true) or removes it (false). A
    // refusal is written as one "LaunchAtLogin: …" line and not reported
    // further; read status() to learn whether the change took effect.
    void setEnabled(bool enabled);
    [[nodiscard]] Platform::LoginItemStatus status() const { return m_items.status(); }

private:
    Platform::LoginItems &m_items;
    LineWriter m_writeLine;
};

} // namespace Tessaline
