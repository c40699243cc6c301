#include "Tessaline/Core/Clock.h"

#include <QTimer>

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>

namespace Tessaline {

void ScheduledWork::cancel()
{
    if (auto clock = m_clock.lock())
        (*clock)->cancel(m_id);
}

bool ScheduledWork::isPending() const
{
    auto clock = m_clock.lock();
    return clock && (*clock)->isPending(m_id);
}

Clock::Clock(QObject *parent) : QObject(parent), m_self(std::make_shared<Clock *>(this)) {}

Clock::~Clock() = default;

ScheduledWork Clock::schedule(Duration delay, std::function<void()> work, const QObject *context)
{
    const Duration due = continuousNow() + std::max(delay, Duration::zero());
    Entry entry{m_nextId++, due, std::move(work), QPointer<const QObject>(context), context != nullptr};
    const auto position = std::upper_bound(m_entries.begin(), m_entries.end(), entry, [](const Entry &a, const Entry &b) {
        return a.due < b.due || (a.due == b.due && a.id < b.id);
    });
    const bool becomesFirst = position == m_entries.begin();
    const std::uint64_t id = entry.id;
    m_entries.insert(position, std::move(entry));
    if (becomesFirst)
        rearm();
    return ScheduledWork(m_self, id);
}

void Clock::SleepAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    if (!m_context) {
        m_clock->schedule(m_delay, [handle] { handle.resume(); });
        return;
    }
    // Whichever comes first resumes the coroutine, once: the delay passing or
    // the context going away.
    struct Sleeper
    {
        std::coroutine_handle<> handle;
        ScheduledWork wake;
        QMetaObject::Connection contextGone;
        bool resumed = false;
    };
    auto sleeper = std::make_shared<Sleeper>();
    sleeper->handle = handle;
    sleeper->contextGone = QObject::connect(m_context, &QObject::destroyed, [sleeper] {
        if (std::exchange(sleeper->resumed, true))
            return;
        sleeper->wake.cancel();
        sleeper->handle.resume();
    });
    sleeper->wake = m_clock->schedule(m_delay, [sleeper] {
        if (std::exchange(sleeper->resumed, true))
            return;
        QObject::disconnect(sleeper->contextGone);
        sleeper->handle.resume();
    });
}

int Clock::pendingCount() const
{
    return int(m_entries.size());
}

Duration Clock::earliestDue() const
{
    return m_entries.empty() ? Duration::max() : m_entries.front().due;
}

void Clock::runDue(Duration now)
{
    // Take one entry at a time: running work may schedule or cancel other work.
    while (!m_entries.empty() && m_entries.front().due <= now) {
        Entry entry = std::move(m_entries.front());
        m_entries.erase(m_entries.begin());
        if (entry.hasContext && !entry.context)
            continue;
        if (entry.work)
            entry.work();
    }
    rearm();
}

void Clock::cancel(std::uint64_t id)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
    if (it == m_entries.end())
        return;
    const bool wasFirst = it == m_entries.begin();
    m_entries.erase(it);
    if (wasFirst)
        rearm();
}

bool Clock::isPending(std::uint64_t id) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
}

namespace {
Duration readClock(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}
} // namespace

SystemClock::SystemClock(QObject *parent) : Clock(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { runDue(continuousNow()); });
}

SystemClock::~SystemClock() = default;

Duration SystemClock::monotonicNow() const
{
    return readClock(CLOCK_MONOTONIC);
}

Duration SystemClock::continuousNow() const
{
    return readClock(CLOCK_BOOTTIME);
}

QDateTime SystemClock::wallNow() const
{
    return QDateTime::currentDateTimeUtc();
}

void SystemClock::systemDidWake()
{
    runDue(continuousNow());
}

void SystemClock::rearm()
{
    if (!hasEntries()) {
        m_timer->stop();
        return;
    }
    const Duration remaining = earliestDue() - continuousNow();
    // QTimer counts in whole milliseconds; round up so that work never runs
    // before its due time, and re-check on wake-up in case it was early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(remaining, Duration::zero()));
    const qint64 clamped = std::min<qint64>(ms.count(), std::numeric_limits<int>::max());
    m_timer->start(int(clamped));
}

} // namespace Tessaline
