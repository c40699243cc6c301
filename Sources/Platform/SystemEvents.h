#pragma once

#include <QObject>

namespace Tessaline::Platform {

// The machine's power and screen-lock notifications, delivered on the main
// thread.
class SystemEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemEvents() override = default;

    // Whether the session's screen is locked now (false when unknown).
    [[nodiscard]] virtual bool isScreenLocked() const { return false; }

Q_SIGNALS:
    // The machine is about to sleep.
    void willSleep();
    // The machine woke up again.
    void didWake();
    // The session's screen was locked, and unlocked again.
    void screenLocked();
    void screenUnlocked();
    // The login session stopped being the active one (another user or a
    // greeter took the seat), and became it again.
    void sessionResignedActive();
    void sessionBecameActive();
    // The displays went dark to save power, and lit up again.
    void screensDidSleep();
    void screensDidWake();
};

} // namespace Tessaline::Platform
