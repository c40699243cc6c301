#pragma once

#include "Platform/SystemEvents.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace Tessaline::Platform {

// Sleep and wake from systemd-logind's PrepareForSleep signal on the system
// bus; the screen lock from the LockedHint of this process's login session,
// which screen lockers set. Without a system bus, logind or a session
// nothing is ever reported.
class LogindSystemEvents final : public SystemEvents
{
    Q_OBJECT
public:
    explicit LogindSystemEvents(QObject *parent = nullptr);

    [[nodiscard]] bool isConnected() const { return m_connected; }
    [[nodiscard]] bool isScreenLocked() const override { return m_locked; }

private Q_SLOTS:
    void prepareForSleep(bool start);
    void sessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                  const QStringList &invalidated);

private:
    void watchSession(const QString &path);
    void readLockedHint();
    void setLocked(bool locked);

    bool m_connected = false;
    bool m_locked = false;
    QString m_sessionPath;
};

} // namespace Tessaline::Platform
