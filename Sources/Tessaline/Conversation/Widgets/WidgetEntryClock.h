#pragma once

#include "Tessaline/Core/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

namespace Tessaline {

// When a widget record was made: the calendar time, and the reading of the
// continuous clock that the entry animations count from. Taking both at
// once lets a record carry its date while its timing cannot be moved by the
// user or NTP setting the calendar time.
struct WidgetStamp
{
    QDateTime wall;
    Duration continuous{};

    [[nodiscard]] static WidgetStamp now(const Clock &clock) { return {clock.wallNow(), clock.continuousNow()}; }
};

// The time of a widget's entry animation: seconds since its record was made,
// on the continuous clock. Started when the widget's view is made, it reads
// the clock at once and then every 20 ms until the entry's end time, and
// then stands still, so a widget shown again later is drawn complete from its
// first reading. With reduce motion, or without a clock, the time is
// positive infinity at once and no reading is scheduled. Every drawn
// quantity of a widget is a function of this time. Main thread.
class WidgetEntryClock : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
public:
    static constexpr Duration interval = std::chrono::milliseconds(20);

    // `endTime`: seconds after `createdAt` at which the entry is over.
    WidgetEntryClock(Clock *clock, WidgetStamp createdAt, double endTime, bool reduceMotion,
                     QObject *parent = nullptr);

    void start();
    // Stops reading the clock (the view went away).
    void stop();

    // 0 until the first reading.
    [[nodiscard]] double elapsed() const { return m_elapsed; }
    [[nodiscard]] double endTime() const { return m_endTime; }
    [[nodiscard]] bool isRunning() const { return m_next.isPending(); }

Q_SIGNALS:
    void elapsedChanged();

private:
    void read();
    void setElapsed(double elapsed);

    QPointer<Clock> m_clock;
    WidgetStamp m_createdAt;
    double m_endTime;
    bool m_reduceMotion;
    double m_elapsed = 0;
    ScheduledWork m_next;
};

} // namespace Tessaline
