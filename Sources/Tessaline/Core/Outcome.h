#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Tessaline {

// A result that is decided once and that any number of coroutines can await:
// the shared "one refresh for all callers" and "one redirect for the waiter"
// of the system. settle() keeps the first value and resumes every waiter, in
// the order they began to wait; later settle() calls are ignored. Awaiting a
// settled outcome returns at once. Main thread (or one thread) only.
//
//   auto refresh = std::make_shared<Outcome<Result>>();
//   Result r = co_await refresh->wait();
template<typename T>
class Outcome
{
public:
    [[nodiscard]] bool isSettled() const { return m_value.has_value(); }

    // Returns false when the outcome was already decided.
    bool settle(T value)
    {
        if (m_value)
            return false;
        m_value.emplace(std::move(value));
        auto waiters = std::exchange(m_waiters, {});
        for (auto handle : waiters)
            handle.resume();
        return true;
    }

    class Awaiter
    {
    public:
        explicit Awaiter(Outcome *outcome) : m_outcome(outcome) {}
        bool await_ready() const noexcept { return m_outcome->m_value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { m_outcome->m_waiters.push_back(handle); }
        T await_resume() const { return *m_outcome->m_value; }

    private:
        Outcome *m_outcome;
    };

    // The outcome must outlive the wait: keep it in a shared_ptr that the
    // waiting coroutine holds.
    [[nodiscard]] Awaiter wait() { return Awaiter(this); }

private:
    std::optional<T> m_value;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace Tessaline
