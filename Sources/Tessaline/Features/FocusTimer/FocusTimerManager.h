#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/FocusTimer/FocusCommands.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tessaline {

namespace Platform {
class SystemSound;
}

// The focus countdown: one round of whole minutes with a label ("Focus"
// unless named), shown in the notch while it runs and tied to the user's
// Focus commands (On when a round starts, Off when it ends or is
// cancelled). It counts on the clock's continuous time, read every half
// second; at the end it turns `completed`, plays "Glass" and goes back to
// idle 6 s later unless a new round has started. `paused` is a phase no
// operation enters. Main thread.
class FocusTimerManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The focus timer belongs to the conversation.")
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(bool isActive READ isActive NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(double remaining READ remainingSeconds NOTIFY changed)
    Q_PROPERTY(double total READ totalSeconds NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString statusDescription READ statusDescription NOTIFY changed)
public:
    enum class Phase { idle, running, paused, completed };
    Q_ENUM(Phase)

    static constexpr int shortestRound = 1;
    static constexpr int longestRound = 240;
    static constexpr Duration tickInterval = std::chrono::milliseconds(500);
    static constexpr Duration completedShowsFor = std::chrono::seconds(6);
    static inline const QString defaultLabel = QStringLiteral("Focus");
    static inline const QString completionSound = QStringLiteral("Glass");

    // `sound` plays the completion sound (none when absent); the Focus
    // commands are looked for in `commandsFolder`.
    explicit FocusTimerManager(Clock &clock, Platform::SystemSound *sound = nullptr,
                               QString commandsFolder = FocusCommands::defaultFolder(), QObject *parent = nullptr);
    ~FocusTimerManager() override;

    [[nodiscard]] Phase phase() const { return m_phase; }
    // Running or paused.
    [[nodiscard]] bool isActive() const { return m_phase == Phase::running || m_phase == Phase::paused; }
    [[nodiscard]] Duration total() const { return m_total; }
    // What is left of the round, as of the last tick; never below zero.
    [[nodiscard]] Duration remaining() const { return m_remaining; }
    [[nodiscard]] double remainingSeconds() const { return toSeconds(m_remaining); }
    [[nodiscard]] double totalSeconds() const { return toSeconds(m_total); }
    // Kept after the round ends.
    [[nodiscard]] const QString &label() const { return m_label; }
    // The elapsed share: 0 for a total of zero or less, else
    // 1 − remaining ÷ total within 0…1.
    [[nodiscard]] double progress() const;
    // The remaining whole seconds (halves away from zero) as minutes and
    // two-digit seconds ("4:05", "240:00").
    [[nodiscard]] QString remainingText() const;
    [[nodiscard]] static QString formatRemaining(Duration remaining);
    // One sentence for the model on where the timer is.
    [[nodiscard]] QString statusDescription() const;

    // A new round of `minutes` (clamped to 1…240) named `label` (empty:
    // "Focus"), replacing the one there is.
    Q_INVOKABLE void start(int minutes, const QString &label = QString());
    // Back to idle, from any phase.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();

private:
    void startTicker();
    void tick();
    void complete();
    void setSystemFocus(bool on);

    Clock &m_clock;
    Platform::SystemSound *m_sound;
    FocusCommands m_commands;
    Phase m_phase = Phase::idle;
    Duration m_remaining{};
    Duration m_total{};
    QString m_label = defaultLabel;
    // When the running round ends, on the continuous clock.
    std::optional<Duration> m_end;
    ScheduledWork m_ticker;
    ScheduledWork m_backToIdle;
    bool m_didEnableFocus = false;
};

} // namespace Tessaline
