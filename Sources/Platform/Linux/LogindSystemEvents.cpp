#include "Platform/Linux/LogindSystemEvents.h"

#include "Tessaline/Core/Clock.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <unistd.h>

namespace Tessaline::Platform {

namespace {
const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString lockedHint = QStringLiteral("LockedHint");
const QString activeProperty = QStringLiteral("Active");
constexpr Duration displayPoll = std::chrono::seconds(1);
} // namespace

LogindSystemEvents::LogindSystemEvents(QDBusConnection systemBus, Clock *clock,
                                       std::function<std::optional<bool>()> displayAsleep, QObject *parent)
    : SystemEvents(parent), m_bus(std::move(systemBus)), m_clock(clock), m_displayAsleep(std::move(displayAsleep))
{
    if (!m_displayAsleep)
        m_displayAsleep = &LogindSystemEvents::dpmsDisplayAsleep;
    if (m_clock)
        m_clock->schedule(displayPoll, this, [this] { readDisplay(); });

    if (!m_bus.isConnected())
        return;
    m_connected = m_bus.connect(login1, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                                SLOT(prepareForSleep(bool)));

    // The session is looked up without waiting, so that start-up does not.
    QDBusMessage lookup =
        QDBusMessage::createMethodCall(login1, managerPath, managerInterface, QStringLiteral("GetSessionByPID"));
    lookup << quint32(::getpid());
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(lookup), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *call;
        if (!reply.isError())
            watchSession(reply.value().path());
    });
}

LogindSystemEvents::~LogindSystemEvents() = default;

std::optional<bool> LogindSystemEvents::dpmsDisplayAsleep()
{
    const auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return std::nullopt;
    int event = 0;
    int error = 0;
    if (!DPMSQueryExtension(display, &event, &error) || !DPMSCapable(display))
        return std::nullopt;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (!DPMSInfo(display, &level, &enabled) || !enabled)
        return std::nullopt;
    return level != DPMSModeOn;
}

void LogindSystemEvents::readDisplay()
{
    if (const std::optional<bool> dark = m_displayAsleep(); dark && *dark != m_displayDark) {
        m_displayDark = *dark;
        if (m_displayDark)
            Q_EMIT screensDidSleep();
        else
            Q_EMIT screensDidWake();
    }
    m_clock->schedule(displayPoll, this, [this] { readDisplay(); });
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
    m_bus.connect(login1, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    readProperty(lockedHint);
    readProperty(activeProperty);
}

void LogindSystemEvents::readProperty(const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(login1, m_sessionPath, propertiesInterface, QStringLiteral("Get"));
    get << sessionInterface << name;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError())
            return;
        if (name == lockedHint)
            setLocked(reply.value().variant().toBool());
        else
            setActive(reply.value().variant().toBool());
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
        readProperty(lockedHint);
    if (const auto value = changed.constFind(activeProperty); value != changed.cend())
        setActive(value->toBool());
    else if (invalidated.contains(activeProperty))
        readProperty(activeProperty);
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

void LogindSystemEvents::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (active)
        Q_EMIT sessionBecameActive();
    else
        Q_EMIT sessionResignedActive();
}

} // namespace Tessaline::Platform
