#pragma once

#include "Platform/NetworkPathMonitor.h"

#include <QObject>

namespace Tessaline::Platform {

// The network path as Qt's network information backend (NetworkManager on
// Linux) reports it: a reachability of local, site or online is a satisfied
// path, disconnected is unsatisfied. Without a backend, or while it does not
// know, nothing is reported.
class QtNetworkPathMonitor final : public QObject, public NetworkPathMonitor
{
    Q_OBJECT
public:
    explicit QtNetworkPathMonitor(QObject *parent = nullptr);

    void start(std::function<void(NetworkPathStatus)> onUpdate) override;
};

} // namespace Tessaline::Platform
