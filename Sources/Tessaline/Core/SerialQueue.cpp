#include "Tessaline/Core/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include <pthread.h>

namespace Tessaline {

struct SerialQueue::State
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::move_only_function<void()>> work;
    bool ending = false;
};

SerialQueue::SerialQueue(const QString &name) : m_state(std::make_shared<State>())
{
    // The thread holds the state, not the queue: it may outlive the queue.
    m_thread = std::thread([state = m_state] {
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&state] { return state->ending || !state->work.empty(); });
            if (state->work.empty())
                return;
            auto next = std::move(state->work.front());
            state->work.pop_front();
            lock.unlock();
            next();
            // The work's captures go before the lock is taken again: they
            // may own this very queue.
            next = nullptr;
            lock.lock();
        }
    });
    // Thread names are at most 15 bytes.
    pthread_setname_np(m_thread.native_handle(), name.toUtf8().left(15).constData());
}

SerialQueue::~SerialQueue()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->ending = true;
    }
    m_state->wake.notify_all();
    if (std::this_thread::get_id() == m_thread.get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void SerialQueue::post(std::move_only_function<void()> work)
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->work.push_back(std::move(work));
    }
    m_state->wake.notify_one();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

} // namespace Tessaline
