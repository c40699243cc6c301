#include "Tessaline/Turn/AgentTypes.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <coroutine>
#include <deque>
#include <mutex>

namespace Tessaline {

namespace detail {

// The buffer between a turn's producer and its one reader. The reader waits
// on the thread that made the channel; producers may push from any thread.
class AgentEventChannel : public std::enable_shared_from_this<AgentEventChannel>
{
public:
    using Item = std::expected<std::optional<AgentEvent>, ClientError>;

    AgentEventChannel() : m_context(new QObject) {}
    ~AgentEventChannel()
    {
        if (m_context->thread() == QThread::currentThread())
            delete m_context;
        else
            m_context->deleteLater();
    }

    void push(AgentEvent event)
    {
        std::unique_lock lock(m_mutex);
        if (m_ended || m_cancelled)
            return;
        m_events.push_back(std::move(event));
        wakeLocked();
    }

    void end(std::optional<ClientError> error)
    {
        std::unique_lock lock(m_mutex);
        if (m_ended)
            return;
        m_ended = true;
        m_error = std::move(error);
        wakeLocked();
    }

    void cancel()
    {
        std::function<void()> handler;
        {
            std::unique_lock lock(m_mutex);
            if (m_cancelled)
                return;
            m_cancelled = true;
            m_events.clear();
            handler = std::exchange(m_onCancel, {});
            // A reader waiting right now is told the end, from the event
            // loop, like any other wake-up.
            wakeLocked();
        }
        if (handler)
            handler();
    }

    [[nodiscard]] bool isCancelled() const
    {
        std::unique_lock lock(m_mutex);
        return m_cancelled;
    }

    void onCancel(std::function<void()> handler)
    {
        {
            std::unique_lock lock(m_mutex);
            if (!m_cancelled) {
                m_onCancel = std::move(handler);
                return;
            }
        }
        // Already cancelled: tell the producer on the reader's thread.
        QMetaObject::invokeMethod(m_context, std::move(handler), Qt::QueuedConnection);
    }

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<AgentEventChannel> channel) : m_channel(std::move(channel)) {}
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::unique_lock lock(m_channel->m_mutex);
            if (m_channel->hasItemLocked()) {
                if (++m_channel->m_takenInARow < AgentEventStream::eventsInARow)
                    return false;
                // Buffered events have been taken long enough without a
                // return to the event loop: the next one is taken from it.
                m_channel->m_waiter = handle;
                m_channel->wakeLocked();
                return true;
            }
            m_channel->m_waiter = handle;
            return true;
        }
        Item await_resume() { return m_channel->takeItem(); }

    private:
        std::shared_ptr<AgentEventChannel> m_channel;
    };

private:
    [[nodiscard]] bool hasItemLocked() const { return m_cancelled || !m_events.empty() || m_ended; }

    Item takeItem()
    {
        std::unique_lock lock(m_mutex);
        if (m_cancelled)
            return std::optional<AgentEvent>{};
        if (!m_events.empty()) {
            AgentEvent event = std::move(m_events.front());
            m_events.pop_front();
            return std::optional<AgentEvent>{std::move(event)};
        }
        if (m_error)
            return std::unexpected(*m_error);
        return std::optional<AgentEvent>{};
    }

    // Resumes the reader from its own thread's event loop, never from inside
    // the producer's call, so that a producer on any thread never waits and
    // the reader never runs re-entrantly.
    void wakeLocked()
    {
        if (!m_waiter)
            return;
        std::weak_ptr<AgentEventChannel> weak = weak_from_this();
        QMetaObject::invokeMethod(
            m_context,
            [weak] {
                const auto self = weak.lock();
                if (!self)
                    return;
                std::coroutine_handle<> handle;
                {
                    std::unique_lock lock(self->m_mutex);
                    // A wake-up queued for an item that the reader has
                    // taken meanwhile must not resume its next wait.
                    if (!self->hasItemLocked())
                        return;
                    handle = std::exchange(self->m_waiter, {});
                    self->m_takenInARow = 0;
                }
                if (handle)
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    mutable std::mutex m_mutex;
    QObject *m_context;
    std::deque<AgentEvent> m_events;
    bool m_ended = false;
    bool m_cancelled = false;
    std::optional<ClientError> m_error;
    std::coroutine_handle<> m_waiter;
    // Items taken since the reader last resumed from the event loop.
    int m_takenInARow = 0;
    std::function<void()> m_onCancel;
};

} // namespace detail

AgentEventStream::AgentEventStream(std::shared_ptr<detail::AgentEventChannel> channel) : m_channel(std::move(channel)) {}

AgentEventStream::AgentEventStream(AgentEventStream &&other) noexcept = default;

AgentEventStream &AgentEventStream::operator=(AgentEventStream &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_channel = std::move(other.m_channel);
    }
    return *this;
}

AgentEventStream::~AgentEventStream()
{
    cancel();
}

QCoro::Task<std::expected<std::optional<AgentEvent>, ClientError>> AgentEventStream::next()
{
    if (!m_channel)
        co_return std::optional<AgentEvent>{};
    co_return co_await detail::AgentEventChannel::Awaiter(m_channel);
}

void AgentEventStream::cancel()
{
    if (m_channel)
        m_channel->cancel();
}

AgentEventSink::AgentEventSink(std::shared_ptr<detail::AgentEventChannel> channel) : m_channel(std::move(channel)) {}

void AgentEventSink::yield(AgentEvent event) const
{
    m_channel->push(std::move(event));
}

void AgentEventSink::finish() const
{
    m_channel->end(std::nullopt);
}

void AgentEventSink::fail(ClientError error) const
{
    m_channel->end(std::move(error));
}

bool AgentEventSink::isCancelled() const
{
    return m_channel->isCancelled();
}

void AgentEventSink::onCancel(std::function<void()> handler) const
{
    m_channel->onCancel(std::move(handler));
}

std::pair<AgentEventStream, AgentEventSink> makeAgentEventStream()
{
    auto channel = std::make_shared<detail::AgentEventChannel>();
    return {AgentEventStream(channel), AgentEventSink(channel)};
}

} // namespace Tessaline
