#pragma once

#include <QObject>

namespace Tessaline::Platform {

// The machine's power notifications, delivered on the main thread.
class SystemEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemEvents() override = default;

Q_SIGNALS:
    // The machine is about to sleep.
    void willSleep();
    // The machine woke up again.
    void didWake();
};

} // namespace Tessaline::Platform
