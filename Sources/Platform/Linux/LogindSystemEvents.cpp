#include "Platform/Linux/LogindSystemEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <unistd.h>

namespace Tessaline::Platform {

namespace {
const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString lockedHint = QStringLiteral("LockedHint");
} // namespace

LogindSystemEvents::LogindSystemEvents(QObject *parent) : SystemEvents(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    m_connected = bus.connect(login1, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                              SLOT(prepareForSleep(bool)));

    // The session is looked up without waiting, so that start-up does not.
    QDBusMessage lookup =
        QDBusMessage::createMethodCall(login1, managerPath, managerInterface, QStringLiteral("GetSessionByPID"));
    lookup << quint32(::getpid());
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(lookup), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *call;
        if (!reply.isError())
            watchSession(reply.value().path());
    });
}

void LogindSystemEvents::prepareForSleep(bool start)
{
    if (start)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

void LogindSystemEvents::watchSession(const QString &path)
{
    m_sessionPath = path;
    QDBusConnection::systemBus().connect(login1, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                                         SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    readLockedHint();
}

void LogindSystemEvents::readLockedHint()
{
    QDBusMessage get = QDBusMessage::createMethodCall(login1, m_sessionPath, propertiesInterface, QStringLiteral("Get"));
    get << sessionInterface << lockedHint;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError())
            setLocked(reply.value().variant().toBool());
    });
}

void LogindSystemEvents::sessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                  const QStringList &invalidated)
{
    if (interface != sessionInterface)
        return;
    if (const auto value = changed.constFind(lockedHint); value != changed.cend())
        setLocked(value->toBool());
    else if (invalidated.contains(lockedHint))
        readLockedHint();
}

void LogindSystemEvents::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    if (locked)
        Q_EMIT screenLocked();
    else
        Q_EMIT screenUnlocked();
}

} // namespace Tessaline::Platform
