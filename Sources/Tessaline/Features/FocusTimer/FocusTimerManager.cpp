#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"

#include "Platform/SystemSound.h"

#include <algorithm>
#include <cmath>

namespace Tessaline {

FocusTimerManager::FocusTimerManager(Clock &clock, Platform::SystemSound *sound, QString commandsFolder,
                                     QObject *parent)
    : QObject(parent), m_clock(clock), m_sound(sound), m_commands(clock, std::move(commandsFolder))
{
}

FocusTimerManager::~FocusTimerManager()
{
    m_ticker.cancel();
    m_backToIdle.cancel();
}

double FocusTimerManager::progress() const
{
    if (m_total <= Duration::zero())
        return 0;
    return std::clamp(1.0 - toSeconds(m_remaining) / toSeconds(m_total), 0.0, 1.0);
}

QString FocusTimerManager::remainingText() const
{
    return formatRemaining(m_remaining);
}

QString FocusTimerManager::formatRemaining(Duration remaining)
{
    const auto whole = std::max<long long>(0, std::llround(toSeconds(remaining)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString FocusTimerManager::statusDescription() const
{
    switch (m_phase) {
    case Phase::idle:
        break;
    case Phase::running:
        return m_label + QStringLiteral(" timer running — ") + remainingText() + QStringLiteral(" remaining of ")
            + QString::number(std::chrono::duration_cast<std::chrono::minutes>(m_total).count())
            + QStringLiteral(" min.");
    case Phase::paused:
        return m_label + QStringLiteral(" timer paused — ") + remainingText() + QStringLiteral(" remaining.");
    case Phase::completed:
        return QStringLiteral("The last focus round just completed.");
    }
    return QStringLiteral("No focus timer is running.");
}

void FocusTimerManager::start(int minutes, const QString &label)
{
    cancel();
    m_total = std::chrono::minutes(std::clamp(minutes, shortestRound, longestRound));
    m_remaining = m_total;
    m_label = label.isEmpty() ? defaultLabel : label;
    m_end = m_clock.continuousNow() + m_total;
    m_phase = Phase::running;
    startTicker();
    m_didEnableFocus = true;
    setSystemFocus(true);
    Q_EMIT changed();
}

void FocusTimerManager::cancel()
{
    m_ticker.cancel();
    m_end.reset();
    if (m_didEnableFocus) {
        m_didEnableFocus = false;
        setSystemFocus(false);
    }
    const bool unchanged = m_phase == Phase::idle && m_remaining == Duration::zero() && m_total == Duration::zero();
    m_phase = Phase::idle;
    m_remaining = Duration::zero();
    m_total = Duration::zero();
    if (!unchanged)
        Q_EMIT changed();
}

void FocusTimerManager::startTicker()
{
    m_ticker.cancel();
    m_ticker = m_clock.schedule(tickInterval, this, [this] {
        tick();
        if (m_phase == Phase::running)
            startTicker();
    });
}

void FocusTimerManager::tick()
{
    if (m_phase != Phase::running || !m_end)
        return;
    const Duration left = std::max(Duration::zero(), *m_end - m_clock.continuousNow());
    if (left != m_remaining) {
        m_remaining = left;
        Q_EMIT changed();
    }
    if (m_remaining <= Duration::zero())
        complete();
}

void FocusTimerManager::complete()
{
    m_ticker.cancel();
    m_end.reset();
    if (m_didEnableFocus) {
        m_didEnableFocus = false;
        setSystemFocus(false);
    }
    m_phase = Phase::completed;
    Q_EMIT changed();
    if (m_sound)
        m_sound->play(completionSound);
    m_backToIdle.cancel();
    m_backToIdle = m_clock.schedule(completedShowsFor, this, [this] {
        if (m_phase == Phase::completed)
            cancel();
    });
}

void FocusTimerManager::setSystemFocus(bool on)
{
    m_commands.run(on);
}

} // namespace Tessaline
