#pragma once

#include "Tessaline/Core/Coroutines.h"

#include <memory>
#include <optional>
#include <utility>

namespace Tessaline::Testing {

// Starts a task and keeps its result, for tasks that finish only when the
// test moves a manual clock or lets the event loop run:
//
//   TaskProbe probe(reporter.send(...));
//   clock.advance(1s);
//   QTRY_VERIFY(probe.isDone());
//   QCOMPARE(probe.value(), …);
template<typename T>
class TaskProbe
{
public:
    explicit TaskProbe(QCoro::Task<T> task) : m_state(std::make_shared<State>()) { run(std::move(task), m_state); }

    [[nodiscard]] bool isDone() const { return m_state->value.has_value(); }
    [[nodiscard]] const T &value() const { return *m_state->value; }

private:
    struct State
    {
        std::optional<T> value;
    };
    static QCoro::Task<void> run(QCoro::Task<T> task, std::shared_ptr<State> state) { state->value.emplace(co_await task); }

    std::shared_ptr<State> m_state;
};

template<>
class TaskProbe<void>
{
public:
    explicit TaskProbe(QCoro::Task<void> task) : m_done(std::make_shared<bool>(false)) { run(std::move(task), m_done); }

    [[nodiscard]] bool isDone() const { return *m_done; }

private:
    static QCoro::Task<void> run(QCoro::Task<void> task, std::shared_ptr<bool> done)
    {
        co_await task;
        *done = true;
    }

    std::shared_ptr<bool> m_done;
};

} // namespace Tessaline::Testing
