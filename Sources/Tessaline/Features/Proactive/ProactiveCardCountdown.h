#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"
#include "Tessaline/Features/Proactive/Model/ProactivePolicies.h"
#include "Tessaline/Features/Proactive/ProactiveTask.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

// A shown card's countdown: after the settling delay the card counts as
// shown, then the time left falls in steps on the monotonic clock, paused
// while the pointer or the focus is on the card, until the card goes, it
// holds something the user reads or waits for, or the time is up. Its
// progress and time left are what the card's bar shows. Main thread only;
// the clock must outlive it.
class ProactiveCardCountdown : public QObject
{
    Q_OBJECT
public:
    static constexpr Duration settleDelay = std::chrono::milliseconds(650);
    static constexpr Duration step = std::chrono::milliseconds(100);

    struct Hooks
    {
        // The shown card's id; none without a card.
        std::function<std::optional<QString>()> shownCardID;
        // The card holds a result or a brief being prepared: counting ends.
        std::function<bool()> holds;
        // The pointer is over the card or a control of it has the focus.
        std::function<bool()> paused;
        // The card settled: it counts as shown.
        std::function<void(const ProactiveCandidate &)> settled;
        // The time is up.
        std::function<void(const ProactiveCandidate &)> expired;
        // The progress or the time left changed.
        std::function<void()> changed;
    };

    ProactiveCardCountdown(Clock *clock, Hooks hooks, QObject *parent = nullptr);
    ~ProactiveCardCountdown() override;

    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] double remaining() const { return m_remaining; }
    void setValues(double progress, double remaining);
    // Counts `duration` seconds down for the card, in place of any countdown
    // running; nothing without a clock.
    void start(const ProactiveCandidate &card, double duration);
    // The countdown running ends.
    void stop();

private:
    static QCoro::Task<void> run(QPointer<ProactiveCardCountdown> self, ProactiveTask token,
                                 ProactiveCandidate card, double duration);
    [[nodiscard]] double uptimeSeconds() const;

    Clock *m_clock;
    Hooks m_hooks;
    ProactiveTask m_token;
    std::optional<ProactiveCountdown> m_countdown;
    double m_progress = 1.0;
    double m_remaining = 15.0;
};

} // namespace Tessaline
