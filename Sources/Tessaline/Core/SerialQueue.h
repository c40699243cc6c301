#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace Tessaline {

// Work that runs one piece after another, in the order it was posted, on a
// thread of the queue's own. Any thread may post. Destroying the queue runs
// what was already posted and then ends the thread; a queue whose last owner
// lets it go from inside one of its own pieces of work ends its thread once
// that work returns.
//
//   SerialQueue queue(QStringLiteral("speech-capture"));
//   queue.post([] { … });
//   const int answer = co_await queue.run([] { return 42; });   // QFuture, awaited with QCoroFuture
class SerialQueue
{
public:
    explicit SerialQueue(const QString &name);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void post(std::move_only_function<void()> work);

    // Runs `work` on the queue and gives its result as a future, which a
    // coroutine on another thread awaits (the result arrives through that
    // thread's event loop).
    template<typename Work>
    [[nodiscard]] auto run(Work work) -> QFuture<std::invoke_result_t<Work &>>
    {
        using Result = std::invoke_result_t<Work &>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        post([promise, work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<Result>) {
                work();
            } else {
                promise->addResult(work());
            }
            promise->finish();
        });
        return future;
    }

    // Whether the calling thread is the queue's.
    [[nodiscard]] bool isCurrent() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace Tessaline
