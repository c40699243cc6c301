#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"

#include <algorithm>
#include <limits>

namespace Tessaline {

WidgetEntryClock::WidgetEntryClock(Clock *clock, WidgetStamp createdAt, double endTime, bool reduceMotion,
                                   QObject *parent)
    : QObject(parent), m_clock(clock), m_createdAt(std::move(createdAt)), m_endTime(endTime),
      m_reduceMotion(reduceMotion)
{
}

void WidgetEntryClock::start()
{
    m_next.cancel();
    if (m_reduceMotion || !m_clock) {
        setElapsed(std::numeric_limits<double>::infinity());
        return;
    }
    read();
}

void WidgetEntryClock::stop()
{
    m_next.cancel();
}

void WidgetEntryClock::read()
{
    if (!m_clock)
        return;
    // A record stamped by a clock that reads ahead of this one counts as new.
    setElapsed(std::max(toSeconds(m_clock->continuousNow() - m_createdAt.continuous), 0.0));
    if (m_elapsed >= m_endTime)
        return;
    m_next = m_clock->schedule(interval, [this] { read(); }, this);
}

void WidgetEntryClock::setElapsed(double elapsed)
{
    if (m_elapsed == elapsed)
        return;
    m_elapsed = elapsed;
    Q_EMIT elapsedChanged();
}

} // namespace Tessaline
