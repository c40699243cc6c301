#pragma once

#include "Platform/SystemEvents.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace Tessaline {
class Clock;
}

namespace Tessaline::Platform {

// Sleep and wake from systemd-logind's PrepareForSleep signal on the system
// bus; the screen lock from the LockedHint of this process's login session,
// which screen lockers set; the session's Active property (false while
// another session has the seat). Without a system bus, logind or a session
// nothing of these is ever reported.
//
// X11 sends no event when the displays go dark: with a clock, the DPMS power
// level of the application's X display is read once a second and a change
// between on and standby, suspend or off is reported as screen sleep and
// wake.
class LogindSystemEvents final : public SystemEvents
{
    Q_OBJECT
public:
    // `displayAsleep` reads whether the displays are dark (nothing when it
    // cannot tell); unset: the DPMS level of Qt's X display.
    explicit LogindSystemEvents(QDBusConnection systemBus = QDBusConnection::systemBus(), Clock *clock = nullptr,
                                std::function<std::optional<bool>()> displayAsleep = {}, QObject *parent = nullptr);
    ~LogindSystemEvents() override;

    [[nodiscard]] bool isConnected() const { return m_connected; }
    [[nodiscard]] bool isScreenLocked() const override { return m_locked; }
    [[nodiscard]] bool isSessionActive() const { return m_active; }

    // The DPMS level of Qt's X display: true in standby, suspend or off,
    // false when on; nothing without X, the extension or DPMS enabled.
    [[nodiscard]] static std::optional<bool> dpmsDisplayAsleep();

private Q_SLOTS:
    void prepareForSleep(bool start);
    void sessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                  const QStringList &invalidated);

private:
    void watchSession(const QString &path);
    void readProperty(const QString &name);
    void setLocked(bool locked);
    void setActive(bool active);
    void readDisplay();

    QDBusConnection m_bus;
    Clock *m_clock;
    std::function<std::optional<bool>()> m_displayAsleep;
    bool m_connected = false;
    bool m_locked = false;
    bool m_active = true;
    bool m_displayDark = false;
    QString m_sessionPath;
};

} // namespace Tessaline::Platform
