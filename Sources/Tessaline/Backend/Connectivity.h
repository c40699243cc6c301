#pragma once

#include "Platform/NetworkPathMonitor.h"

#include <QObject>

namespace Tessaline {

// The application's one view of whether the machine has a usable network
// path. Starts online; follows the path monitor's updates from then on, each
// applied on the main thread, announcing only real changes.
class Connectivity : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY isOnlineChanged)
public:
    // Starts the monitor, which is never stopped.
    explicit Connectivity(Platform::NetworkPathMonitor &monitor, QObject *parent = nullptr);

    [[nodiscard]] bool isOnline() const { return m_isOnline; }

Q_SIGNALS:
    void isOnlineChanged(bool isOnline);

private:
    void setOnline(bool online);

    bool m_isOnline = true;
};

} // namespace Tessaline
