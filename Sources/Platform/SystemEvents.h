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
};

} // namespace Tessaline::Platform
