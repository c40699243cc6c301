#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace Tessaline::Testing {

// A dbus-daemon of the test's own. While it lives, DBUS_SESSION_BUS_ADDRESS
// points at it, so children the test starts talk to it alone; it is ended by
// its process id. connect() gives a further connection of the test's.
// GLib ends a process with SIGTERM when the bus closes its shared session
// connection, which libraries inside the test (dconf behind GSettings) open;
// that connection is made here and told to stay, so ending the bus at the
// end of the test does not kill the test.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    [[nodiscard]] bool isRunning() const { return !m_address.isEmpty(); }
    [[nodiscard]] const QString &address() const { return m_address; }
    // A new connection to the bus, under a name of the test's choice.
    [[nodiscard]] QDBusConnection connect(const QString &connectionName) const;

private:
    QProcess m_daemon;
    QString m_address;
    QByteArray m_previousAddress;
    QStringList m_connections;
    // GLib's shared session connection to this bus (a GDBusConnection).
    void *m_glibConnection = nullptr;
};

} // namespace Tessaline::Testing
