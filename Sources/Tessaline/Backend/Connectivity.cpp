#include "Tessaline/Backend/Connectivity.h"

#include "Tessaline/Core/Logging.h"

#include <QMetaObject>
#include <QPointer>

TESSALINE_LOGGING_CATEGORY(lcConnectivity, "Connectivity")

namespace Tessaline {

Connectivity::Connectivity(Platform::NetworkPathMonitor &monitor, QObject *parent) : QObject(parent)
{
    const QPointer<Connectivity> self(this);
    monitor.start([self](Platform::NetworkPathStatus status) {
        const bool online = status == Platform::NetworkPathStatus::satisfied;
        // Each update is applied in its own turn of the main loop, in the
        // order the updates arrived.
        if (self)
            QMetaObject::invokeMethod(
                self.data(), [self, online] { if (self) self->setOnline(online); }, Qt::QueuedConnection);
    });
}

void Connectivity::setOnline(bool online)
{
    if (m_isOnline == online)
        return;
    m_isOnline = online;
    qCInfo(lcConnectivity) << (online ? "online" : "offline");
    Q_EMIT isOnlineChanged(online);
}

} // namespace Tessaline
