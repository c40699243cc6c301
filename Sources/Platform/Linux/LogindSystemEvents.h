#pragma once

#include "Platform/SystemEvents.h"

namespace Tessaline::Platform {

// Sleep and wake from systemd-logind's PrepareForSleep signal on the system
// bus. Without a system bus or logind nothing is ever reported.
class LogindSystemEvents final : public SystemEvents
{
    Q_OBJECT
public:
    explicit LogindSystemEvents(QObject *parent = nullptr);

    [[nodiscard]] bool isConnected() const { return m_connected; }

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    bool m_connected = false;
};

} // namespace Tessaline::Platform
