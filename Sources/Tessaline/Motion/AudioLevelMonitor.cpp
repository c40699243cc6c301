#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <algorithm>
#include <cmath>

namespace Tessaline {

AudioLevelMonitor::AudioLevelMonitor(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_history(historyLength, 0.0)
{
}

AudioLevelMonitor::~AudioLevelMonitor()
{
    m_swellWork.cancel();
}

void AudioLevelMonitor::push(double level)
{
    m_smoothed = newLevelWeight * level + previousLevelWeight * m_smoothed;
    QList<double> next = m_history;
    next.removeFirst();
    next.append(m_smoothed);
    m_history = std::move(next);
    Q_EMIT historyChanged();
}

void AudioLevelMonitor::reset()
{
    stopIdleSwell();
    m_smoothed = 0;
    m_history = QList<double>(historyLength, 0.0);
    Q_EMIT historyChanged();
}

AudioLevelMonitor::IdleSwell AudioLevelMonitor::startIdleSwell()
{
    if (m_swell.isValid())
        return m_swell;
    m_swell = IdleSwell(m_nextSwellId++);
    const std::uint64_t id = m_swell.m_id;
    // Like a task started on the main thread: the first level is pushed from
    // the event loop, not inside this call.
    m_swellWork = m_clock.schedule(Duration::zero(), this, [this, id] { swellTick(id, 0.0); });
    return m_swell;
}

void AudioLevelMonitor::stopIdleSwell()
{
    m_swellWork.cancel();
    m_swellWork = {};
    m_swell = {};
}

double AudioLevelMonitor::idleSwellLevel(double t)
{
    const double level = 0.3 + 0.17 * std::sin(3.1 * t) + 0.06 * std::sin(7.3 * t);
    return std::clamp(level, 0.1, 0.62);
}

void AudioLevelMonitor::swellTick(std::uint64_t swell, double t)
{
    if (m_swell.m_id != swell)
        return;
    push(idleSwellLevel(t));
    // The work holds this monitor as its context: a monitor that is gone
    // takes its swell with it.
    m_swellWork = m_clock.schedule(idleSwellInterval, this,
                                   [this, swell, t] { swellTick(swell, t + idleSwellStep); });
}

} // namespace Tessaline
