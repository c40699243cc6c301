#pragma once

#include "Platform/NetworkPathMonitor.h"

namespace Tessaline::Testing {

// A path monitor the test drives: update() reports a path status the way the
// platform would (from any thread).
class FakeNetworkPathMonitor final : public Platform::NetworkPathMonitor
{
public:
    int starts = 0;

    void start(std::function<void(Platform::NetworkPathStatus)> onUpdate) override
    {
        ++starts;
        m_onUpdate = std::move(onUpdate);
    }
    void update(Platform::NetworkPathStatus status) const
    {
        if (m_onUpdate)
            m_onUpdate(status);
    }

private:
    std::function<void(Platform::NetworkPathStatus)> m_onUpdate;
};

} // namespace Tessaline::Testing
