#pragma once

#include "Tessaline/Features/ScreenAwareness/ScreenAccessIntent.h"

#include <mutex>

namespace Tessaline {

// Made once per turn with the turn's screen intent and shared by that turn's
// screen tools and music tool: the screen may be used once, and only as the
// question asked. Tools call it from any thread.
class ScreenToolGate
{
public:
    explicit ScreenToolGate(ScreenAccessIntent access) : m_access(access) {}

    [[nodiscard]] ScreenAccessIntent access() const { return m_access; }

    // True exactly once: for an intent other than none that equals the
    // gate's, while the gate is unused (which it then becomes).
    bool claim(ScreenAccessIntent intent)
    {
        std::scoped_lock lock(m_mutex);
        if (intent == ScreenAccessIntent::none || intent != m_access || m_consumed)
            return false;
        m_consumed = true;
        return true;
    }

private:
    const ScreenAccessIntent m_access;
    std::mutex m_mutex;
    bool m_consumed = false;
};

} // namespace Tessaline
