// A shown card's countdown on the monotonic clock.
#include "Tessaline/Features/Proactive/ProactiveCardCountdown.h"

#include <algorithm>

namespace Tessaline {

ProactiveCardCountdown::ProactiveCardCountdown(Clock *clock, Hooks hooks, QObject *parent)
    : QObject(parent), m_clock(clock), m_hooks(std::move(hooks))
{
}

ProactiveCardCountdown::~ProactiveCardCountdown()
{
    stop();
}

double ProactiveCardCountdown::uptimeSeconds() const
{
    return m_clock ? toSeconds(m_clock->monotonicNow()) : 0.0;
}

void ProactiveCardCountdown::setValues(double progress, double remaining)
{
    if (m_progress == progress && m_remaining == remaining)
        return;
    m_progress = progress;
    m_remaining = remaining;
    m_hooks.changed();
}

void ProactiveCardCountdown::start(const ProactiveCandidate &card, double duration)
{
    cancelTask(m_token);
    if (!m_clock)
        return;
    m_token = std::make_shared<ProactiveTaskToken>();
    [[maybe_unused]] auto counting = run(QPointer(this), m_token, card, duration);
}

void ProactiveCardCountdown::stop()
{
    cancelTask(m_token);
    m_countdown.reset();
}

QCoro::Task<void> ProactiveCardCountdown::run(QPointer<ProactiveCardCountdown> self, ProactiveTask token,
                                              ProactiveCandidate card, double duration)
{
    {
        auto settling = self->m_clock->sleep(settleDelay, self);
        co_await settling;
    }
    if (!self || token->cancelled || self->m_hooks.shownCardID() != card.id)
        co_return;
    self->m_hooks.settled(card);
    self->m_countdown = ProactiveCountdown{duration, duration, std::nullopt};
    while (true) {
        if (!self || token->cancelled || self->m_hooks.shownCardID() != card.id || self->m_hooks.holds())
            co_return;
        if (self->m_countdown) {
            ProactiveCountdown &countdown = *self->m_countdown;
            const double now = self->uptimeSeconds();
            if (!self->m_hooks.paused() && countdown.lastTick) {
                const double elapsed = now - *countdown.lastTick;
                if (elapsed >= 0)
                    countdown.remaining -= elapsed;
                countdown.remaining = std::max(countdown.remaining, 0.0);
            }
            countdown.lastTick = now;
        }
        const auto &countdown = self->m_countdown;
        const double progress = countdown && countdown->duration > 0
                                    ? std::min(countdown->remaining / countdown->duration, 1.0)
                                    : 0.0;
        self->setValues(progress, countdown ? countdown->remaining : 0.0);
        if (self->m_remaining <= 0) {
            self->m_hooks.expired(card);
            co_return;
        }
        auto stepping = self->m_clock->sleep(step, self);
        co_await stepping;
    }
}

} // namespace Tessaline
