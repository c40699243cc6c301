#pragma once

#include "Tessaline/Core/Outcome.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Tessaline {

// The handle of work that will give a value or nothing: a screen region
// still being narrowed, a pointer gesture still being read. The producer
// settles it once; anyone may cancel it, which settles it with nothing and
// tells the producer (onCancel) so that it can stop. Every waiter resumes
// exactly once. Shared through a shared_ptr; main thread only.
template<typename T>
class PendingValue
{
public:
    // A value already decided.
    [[nodiscard]] static std::shared_ptr<PendingValue> ready(std::optional<T> value)
    {
        auto pending = std::make_shared<PendingValue>();
        pending->settle(std::move(value));
        return pending;
    }

    // Returns false when it was decided (or cancelled) before.
    bool settle(std::optional<T> value) { return m_outcome.settle(std::move(value)); }

    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        m_outcome.settle(std::nullopt);
        if (auto handler = std::exchange(m_onCancel, {}))
            handler();
    }

    [[nodiscard]] bool isCancelled() const { return m_cancelled; }
    [[nodiscard]] bool isSettled() const { return m_outcome.isSettled(); }

    // The producer's way to hear of a cancellation.
    void onCancel(std::function<void()> handler) { m_onCancel = std::move(handler); }

    // The value, or nothing when there is none or the work was cancelled.
    // Keep the shared_ptr alive across the wait.
    [[nodiscard]] auto wait() { return m_outcome.wait(); }

private:
    Outcome<std::optional<T>> m_outcome;
    bool m_cancelled = false;
    std::function<void()> m_onCancel;
};

} // namespace Tessaline
