#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Notetaker/MeetingDetectionState.h"

#include <QObject>

#include <functional>

namespace Tessaline {

// Notices calls in other applications: about once a second, and at once
// when the sound server reports a change (wake()), it scans which
// applications capture and play audio (and, while a browser captures, the
// windows' titles), feeds the scan to the detection state and reports its
// events in order. Main thread.
class MeetingDetector : public QObject
{
    Q_OBJECT
public:
    struct Observation
    {
        QList<AudioClient> clients;
        QList<AppWindow> windows;
    };
    // One scan, off the main thread where it blocks.
    using Scan = std::function<QCoro::Task<Observation>()>;

    static constexpr Duration interval = std::chrono::seconds(1);

    MeetingDetector(Clock &clock, Scan scan, QObject *parent = nullptr);
    ~MeetingDetector() override;

    std::function<void(const MeetingDetectionState::Event &)> onEvent;
    // Told, while the loop runs, whom to call (from any thread) when the
    // sound server reports a change; given an empty function at the stop.
    std::function<void(std::function<void()>)> watch;
    // What a start begins with (tests shorten its delays).
    MeetingDetectionState initialState;

    // Starts the loop; nothing when it runs.
    void start();
    // Ends the loop and forgets the meetings, without ended events.
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }
    // Cuts the wait for the next scan short; wakes while a scan runs count
    // as one more scan right after it.
    void wake();

    [[nodiscard]] const MeetingDetectionState &state() const { return m_state; }

private:
    void scanNow();
    QCoro::Task<void> runScan(quint64 generation);

    Clock &m_clock;
    Scan m_scan;
    MeetingDetectionState m_state;
    bool m_running = false;
    bool m_scanning = false;
    bool m_wakePending = false;
    quint64 m_generation = 0;
    ScheduledWork m_next;
};

} // namespace Tessaline
