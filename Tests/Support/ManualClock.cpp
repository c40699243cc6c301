#include "ManualClock.h"

namespace Tessaline::Testing {

ManualClock::ManualClock(QDateTime wallStart, QObject *parent) : Clock(parent), m_wallBase(std::move(wallStart)) {}

QDateTime ManualClock::wallNow() const
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_continuous - m_wallBaseContinuous);
    return m_wallBase.addMSecs(ms.count());
}

void ManualClock::advance(Duration by)
{
    moveTo(m_continuous + std::max(by, Duration::zero()), true);
}

void ManualClock::sleepMachine(Duration by)
{
    moveTo(m_continuous + std::max(by, Duration::zero()), false);
}

void ManualClock::setWallNow(const QDateTime &wall)
{
    m_wallBase = wall;
    m_wallBaseContinuous = m_continuous;
}

void ManualClock::moveTo(Duration target, bool monotonicFollows)
{
    if (!monotonicFollows) {
        // Asleep: nothing runs until the machine wakes at `target`.
        m_continuous = target;
        runDue(target);
        return;
    }
    // Step from one due time to the next so that every piece of work sees
    // the clock at its own due time, including work scheduled by work.
    while (hasEntries() && earliestDue() <= target) {
        const Duration due = std::max(earliestDue(), m_continuous);
        m_monotonic += due - m_continuous;
        m_continuous = due;
        runDue(due);
    }
    m_monotonic += target - m_continuous;
    m_continuous = target;
}

} // namespace Tessaline::Testing
