#pragma once

#include "Tessaline/Core/Clock.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace Tessaline {

// The one channel through which sound levels reach the interface: the ten
// most recent smoothed levels of one audio source. Each producer (the speech
// service, the notetaker, the narration player) creates and owns its
// monitors and pushes levels at its own pace; views observe `history`.
// Main thread only.
class AudioLevelMonitor final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Level monitors are owned by the sound producers.")
    Q_PROPERTY(QList<double> history READ history NOTIFY historyChanged)
public:
    static constexpr int historyLength = 10;
    // Each push keeps 65 % of the new level and 35 % of the smoothed one.
    static constexpr double newLevelWeight = 0.65;
    static constexpr double previousLevelWeight = 0.35;
    // The idle swell pushes a level every 25 ms and advances its own time by
    // exactly 0.025 s per tick.
    static constexpr Duration idleSwellInterval = std::chrono::milliseconds(25);
    static constexpr double idleSwellStep = 0.025;

    // The handle of a running idle swell; two handles are equal when they
    // name the same swell.
    class IdleSwell
    {
    public:
        IdleSwell() = default;
        [[nodiscard]] bool isValid() const { return m_id != 0; }
        friend bool operator==(const IdleSwell &, const IdleSwell &) = default;

    private:
        friend class AudioLevelMonitor;
        explicit IdleSwell(std::uint64_t id) : m_id(id) {}
        std::uint64_t m_id = 0;
    };

    // Ten zeros, smoothed level 0, no idle swell.
    explicit AudioLevelMonitor(Clock &clock, QObject *parent = nullptr);
    ~AudioLevelMonitor() override;

    // Oldest first, newest last; always exactly ten entries.
    [[nodiscard]] const QList<double> &history() const { return m_history; }

    // Smooths `level` into the history: one change per push. Levels are not
    // clamped; producers limit them to 0…1.
    void push(double level);
    // Stops the idle swell and sets everything back to zero, in one change.
    void reset();
    // Starts, once, a synthetic breathing level (for the moments when the
    // interface should look alive without real audio) and returns its
    // handle; while one runs, returns that one's handle.
    IdleSwell startIdleSwell();
    // Stops the idle swell; the last levels stay.
    void stopIdleSwell();
    [[nodiscard]] bool isIdleSwelling() const { return m_swell.isValid(); }

    // The swell's level at swell time `t`: 0.3 + 0.17 sin(3.1 t) + 0.06 sin(7.3 t),
    // limited to 0.1…0.62.
    [[nodiscard]] static double idleSwellLevel(double t);

Q_SIGNALS:
    void historyChanged();

private:
    void swellTick(std::uint64_t swell, double t);

    Clock &m_clock;
    QList<double> m_history;
    double m_smoothed = 0;
    IdleSwell m_swell;
    ScheduledWork m_swellWork;
    std::uint64_t m_nextSwellId = 1;
};

} // namespace Tessaline
