#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace Tessaline {

using Duration = std::chrono::nanoseconds;
using namespace std::chrono_literals;

// Seconds as a floating-point duration, for the many delays the system gives
// in fractions of a second ("0.12 seconds").
[[nodiscard]] constexpr Duration seconds(double value)
{
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

[[nodiscard]] constexpr double toSeconds(Duration value)
{
    return std::chrono::duration<double>(value).count();
}

class Clock;

// A piece of work scheduled on a clock. The handle is a plain value: copying it
// does not duplicate the work and dropping it does not cancel it. cancel() is
// safe to call at any time, also after the work ran or the clock is gone.
class ScheduledWork
{
public:
    ScheduledWork() = default;

    void cancel();
    [[nodiscard]] bool isPending() const;

private:
    friend class Clock;
    ScheduledWork(std::weak_ptr<Clock *> clock, std::uint64_t id) : m_clock(std::move(clock)), m_id(id) {}

    std::weak_ptr<Clock *> m_clock;
    std::uint64_t m_id = 0;
};

// The one source of time for the whole application. Every delay, time-out,
// debounce, tick and "now" goes through a Clock handed in at construction, so
// tests can run on a ManualClock and move virtual time forward.
//
// Three readings:
//  - monotonicNow(): never jumps, stops while the machine sleeps;
//  - continuousNow(): never jumps, keeps counting while the machine sleeps
//    (CLOCK_BOOTTIME); scheduled work and sleep() are measured on it;
//  - wallNow(): the calendar time, which the user or NTP may move.
//
// All scheduled work runs on the thread that owns the clock (the main thread
// in the application), from its event loop.
class Clock : public QObject
{
    Q_OBJECT
public:
    explicit Clock(QObject *parent = nullptr);
    ~Clock() override;

    [[nodiscard]] virtual Duration monotonicNow() const = 0;
    [[nodiscard]] virtual Duration continuousNow() const = 0;
    [[nodiscard]] virtual QDateTime wallNow() const = 0;

    // Runs `work` once, `delay` from now on the continuous clock. When
    // `context` is given and is destroyed first, the work is dropped.
    ScheduledWork schedule(Duration delay, std::function<void()> work, const QObject *context = nullptr);
    ScheduledWork schedule(Duration delay, const QObject *context, std::function<void()> work)
    {
        return schedule(delay, std::move(work), context);
    }

    // co_await clock.sleep(0.5s) resumes the coroutine after the delay, from
    // the event loop. Cancellation is the caller's: check a generation counter
    // or a QPointer after the await. With a context, the coroutine also
    // resumes (at once, from its destruction) when the context is destroyed
    // first, so a coroutine of an object that goes away ends instead of
    // waiting forever; it finds its QPointer to the object empty.
    class SleepAwaiter
    {
    public:
        SleepAwaiter(Clock *clock, Duration delay, const QObject *context = nullptr)
            : m_clock(clock), m_delay(delay), m_context(context)
        {
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}

    private:
        Clock *m_clock;
        Duration m_delay;
        const QObject *m_context;
    };
    [[nodiscard]] SleepAwaiter sleep(Duration delay, const QObject *context = nullptr)
    {
        return SleepAwaiter(this, delay, context);
    }

    // Number of pieces of work still waiting to run.
    [[nodiscard]] int pendingCount() const;

protected:
    struct Entry
    {
        std::uint64_t id;
        Duration due;
        std::function<void()> work;
        QPointer<const QObject> context;
        bool hasContext;
    };

    // Implementations arm their wake-up for the earliest due entry. Called
    // whenever the earliest due time may have changed.
    virtual void rearm() = 0;

    // Runs, in due order, every entry due at or before `now`, including
    // entries that those entries schedule for a time not later than `now`.
    void runDue(Duration now);
    [[nodiscard]] bool hasEntries() const { return !m_entries.empty(); }
    [[nodiscard]] Duration earliestDue() const;

private:
    friend class ScheduledWork;
    void cancel(std::uint64_t id);
    [[nodiscard]] bool isPending(std::uint64_t id) const;

    std::vector<Entry> m_entries; // kept sorted by (due, id)
    std::uint64_t m_nextId = 1;
    std::shared_ptr<Clock *> m_self;
};

// The production clock: QTimer for wake-ups, CLOCK_BOOTTIME for continuous
// time, CLOCK_MONOTONIC for monotonic time.
class SystemClock final : public Clock
{
    Q_OBJECT
public:
    explicit SystemClock(QObject *parent = nullptr);
    ~SystemClock() override;

    [[nodiscard]] Duration monotonicNow() const override;
    [[nodiscard]] Duration continuousNow() const override;
    [[nodiscard]] QDateTime wallNow() const override;

    // The machine woke up: monotonic timers slept with it, so work whose
    // continuous deadline passed during the sleep runs now.
    void systemDidWake();

protected:
    void rearm() override;

private:
    QTimer *m_timer;
};

} // namespace Tessaline
