#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"

#include <algorithm>
#include <cmath>

namespace Tessaline {

FocusTimerManager::FocusTimerManager(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

FocusTimerManager::~FocusTimerManager()
{
    m_tick.cancel();
}

Duration FocusTimerManager::remaining() const
{
    switch (m_phase) {
    case Phase::running:
        return std::max(Duration::zero(), m_deadline - m_clock.continuousNow());
    case Phase::paused:
        return m_left;
    case Phase::idle:
    case Phase::completed:
        break;
    }
    return Duration::zero();
}

double FocusTimerManager::progress() const
{
    if (m_total <= Duration::zero())
        return 0;
    return std::clamp(1.0 - toSeconds(remaining()) / toSeconds(m_total), 0.0, 1.0);
}

QString FocusTimerManager::remainingText() const
{
    return formatRemaining(remaining());
}

QString FocusTimerManager::formatRemaining(Duration remaining)
{
    const auto whole = std::max<long long>(0, std::llround(toSeconds(remaining)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void FocusTimerManager::start(Duration total)
{
    m_total = total;
    m_deadline = m_clock.continuousNow() + total;
    m_phase = Phase::running;
    Q_EMIT changed();
    tick();
}

void FocusTimerManager::pause()
{
    if (m_phase != Phase::running)
        return;
    m_left = remaining();
    m_tick.cancel();
    setPhase(Phase::paused);
}

void FocusTimerManager::resume()
{
    if (m_phase != Phase::paused)
        return;
    m_deadline = m_clock.continuousNow() + m_left;
    setPhase(Phase::running);
    tick();
}

void FocusTimerManager::cancel()
{
    m_tick.cancel();
    setPhase(Phase::idle);
}

void FocusTimerManager::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT changed();
}

void FocusTimerManager::tick()
{
    if (m_phase != Phase::running)
        return;
    if (remaining() <= Duration::zero()) {
        setPhase(Phase::completed);
        return;
    }
    Q_EMIT changed();
    // The next whole second of what is left, so the text turns on the second.
    const Duration left = remaining();
    Duration next = left % std::chrono::seconds(1);
    if (next == Duration::zero())
        next = std::chrono::seconds(1);
    m_tick.cancel();
    m_tick = m_clock.schedule(next, this, [this] { tick(); });
}

} // namespace Tessaline
