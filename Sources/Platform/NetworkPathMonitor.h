#pragma once

#include <functional>

namespace Tessaline::Platform {

// The status of the machine's current network path.
enum class NetworkPathStatus {
    satisfied,
    unsatisfied,
    requiresConnection,
};

// Watches every network interface and reports each change of the path's
// status. Reports may arrive on any thread.
class NetworkPathMonitor
{
public:
    virtual ~NetworkPathMonitor() = default;

    // Starts watching; `onUpdate` is called for every path update from then on.
    virtual void start(std::function<void(NetworkPathStatus)> onUpdate) = 0;
};

} // namespace Tessaline::Platform
