#pragma once

#include "Tessaline/Core/Clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The focus countdown. It runs on the injected clock, publishes once a
// second while it runs and turns `completed` when the time is up. Main
// thread only.
class FocusTimerManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The focus timer belongs to the conversation.")
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(bool isActive READ isActive NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
public:
    enum class Phase { idle, running, paused, completed };
    Q_ENUM(Phase)

    explicit FocusTimerManager(Clock &clock, QObject *parent = nullptr);
    ~FocusTimerManager() override;

    [[nodiscard]] Phase phase() const { return m_phase; }
    // Running or paused.
    [[nodiscard]] bool isActive() const { return m_phase == Phase::running || m_phase == Phase::paused; }
    [[nodiscard]] Duration total() const { return m_total; }
    // What is left, never below zero.
    [[nodiscard]] Duration remaining() const;
    // The elapsed share: 0 for a total of zero or less, else
    // 1 − remaining ÷ total within 0…1.
    [[nodiscard]] double progress() const;
    // The remaining whole seconds as minutes and two-digit seconds ("4:05").
    [[nodiscard]] QString remainingText() const;
    [[nodiscard]] static QString formatRemaining(Duration remaining);

    void start(Duration total);
    void pause();
    void resume();
    // Back to idle, from any phase.
    void cancel();

Q_SIGNALS:
    void changed();

private:
    void setPhase(Phase phase);
    void tick();

    Clock &m_clock;
    Phase m_phase = Phase::idle;
    Duration m_total{};
    // While running: when the countdown ends; otherwise what was left.
    Duration m_deadline{};
    Duration m_left{};
    ScheduledWork m_tick;
};

} // namespace Tessaline
