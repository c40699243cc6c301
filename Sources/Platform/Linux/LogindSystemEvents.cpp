#include "Platform/Linux/LogindSystemEvents.h"

#include <QDBusConnection>

namespace Tessaline::Platform {

LogindSystemEvents::LogindSystemEvents(QObject *parent) : SystemEvents(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    m_connected = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                              this, SLOT(prepareForSleep(bool)));
}

void LogindSystemEvents::prepareForSleep(bool start)
{
    if (start)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

} // namespace Tessaline::Platform
