#pragma once

#include "Tessaline/Core/Clock.h"

#include <optional>

namespace Tessaline::Testing {

// A clock whose time moves only when the test says so. advance() runs every
// piece of scheduled work that falls due on the way, in due order, with the
// clock reading the work's own due time while it runs, so a whole day of
// timers runs in milliseconds and in a repeatable order.
class ManualClock final : public Clock
{
    Q_OBJECT
public:
    explicit ManualClock(QDateTime wallStart = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC),
                         QObject *parent = nullptr);

    [[nodiscard]] Duration monotonicNow() const override { return m_monotonic; }
    [[nodiscard]] Duration continuousNow() const override { return m_continuous; }
    [[nodiscard]] QDateTime wallNow() const override;

    // Moves all three readings forward by `by`, running due work on the way.
    void advance(Duration by);
    // Runs work that is due now (for example work scheduled with no delay).
    void runPending() { advance(Duration::zero()); }
    // The machine slept for `by`: continuous and wall time move, monotonic
    // time stands still; due work runs at the wake-up.
    void sleepMachine(Duration by);
    // The user or NTP set the calendar time; no timer is affected.
    void setWallNow(const QDateTime &wall);
    // How long until the earliest scheduled work is due; nothing when none
    // is scheduled. Lets a test wait until a flow has armed its next delay
    // before moving time.
    [[nodiscard]] std::optional<Duration> timeUntilNextDue() const
    {
        if (!hasEntries())
            return std::nullopt;
        return earliestDue() - m_continuous;
    }

protected:
    void rearm() override {}

private:
    void moveTo(Duration continuousTarget, bool monotonicFollows);

    Duration m_monotonic{std::chrono::hours(1)};
    Duration m_continuous{std::chrono::hours(1)};
    QDateTime m_wallBase;
    Duration m_wallBaseContinuous{std::chrono::hours(1)};
};

} // namespace Tessaline::Testing
