#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace Tessaline {

// A request to stop, shared between whoever may cancel a piece of work and
// the work that honours it (a network request aborts its reply). Copies share
// one state. A default-made handle is inert: it is never cancelled and
// keeps no handlers. Main thread (or one thread) only.
//
//   CancellationHandle cancel = CancellationHandle::create();
//   co_await send(note, cancel);          // elsewhere: cancel.cancel();
class CancellationHandle
{
public:
    CancellationHandle() = default;

    [[nodiscard]] static CancellationHandle create()
    {
        CancellationHandle handle;
        handle.m_state = std::make_shared<State>();
        return handle;
    }

    // Cancels once: later calls do nothing. Runs the handlers registered so
    // far, in the order they were added.
    void cancel() const
    {
        if (!m_state || m_state->cancelled)
            return;
        m_state->cancelled = true;
        auto handlers = std::exchange(m_state->handlers, {});
        for (auto &[id, handler] : handlers)
            handler();
    }

    [[nodiscard]] bool isCancelled() const { return m_state && m_state->cancelled; }

    // Calls `handler` once at the cancellation; at once when it already
    // happened. The answer is what remove() takes (0 for an inert handle or
    // a handler that already ran).
    std::uint64_t onCancel(std::function<void()> handler) const
    {
        if (!m_state)
            return 0;
        if (m_state->cancelled) {
            handler();
            return 0;
        }
        const std::uint64_t id = ++m_state->nextID;
        m_state->handlers.emplace(id, std::move(handler));
        return id;
    }

    void remove(std::uint64_t id) const
    {
        if (m_state && id != 0)
            m_state->handlers.erase(id);
    }

private:
    struct State
    {
        bool cancelled = false;
        std::uint64_t nextID = 0;
        std::map<std::uint64_t, std::function<void()>> handlers;
    };
    std::shared_ptr<State> m_state;
};

} // namespace Tessaline
