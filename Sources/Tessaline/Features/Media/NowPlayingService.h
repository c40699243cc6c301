#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Media/MediaCommand.h"
#include "Tessaline/Features/Media/NowPlayingSnapshot.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QQueue>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

namespace Tessaline {

// Where the now-playing adapter program is: "tessaline-nowplaying" in
// libexec/tessaline beside the application, or the program that
// TESSALINE_NOWPLAYING_ADAPTER names (for tests).
struct MediaRemoteAdapter
{
    QString program;

    // None when the program is missing or cannot be run.
    [[nodiscard]] static std::optional<MediaRemoteAdapter> locate();
    [[nodiscard]] static std::optional<MediaRemoteAdapter> at(const QString &program);

    // A process for the adapter with these arguments, not started: standard
    // input, output and error on the null device, and only the environment
    // a session-bus client needs.
    void configure(QProcess &process, const QStringList &arguments) const;
};

namespace NowPlayingServiceDetail {
class Listener;
}

// The adapter's long-running listener ("stream --micros"), decoded into
// snapshots off the main thread, and its playback commands, one process at
// a time. Lives on the main thread.
//
// Only the newest snapshot waits for the main thread: a busy main thread
// skips states in between but always gets the latest. When the listener's
// output ends, the last complete line's snapshot comes first, then ended().
class NowPlayingService : public QObject
{
    Q_OBJECT
public:
    // A command process still running this long after its start is killed.
    static constexpr Duration commandLimit = std::chrono::seconds(3);
    using WallNow = std::function<NowPlayingSnapshot::WallTime()>;

    // The running service; none when the listener cannot be started.
    // `wallNow` stamps the lines (the system's wall clock unless given).
    [[nodiscard]] static std::unique_ptr<NowPlayingService> start(Clock &clock, const MediaRemoteAdapter &adapter,
                                                                  WallNow wallNow = {});
    ~NowPlayingService() override;

    [[nodiscard]] const MediaRemoteAdapter &adapter() const { return m_adapter; }

    // Queues a command; it runs after those queued before it. A seek to a
    // time that is not finite is dropped.
    void perform(const MediaCommand &command);
    // Queues asking the player to bring its window to the front; `raised`
    // (if given) then learns whether the player took the request.
    void raisePlayer(std::function<void(bool)> raised = {});

    [[nodiscard]] bool isListenerRunning() const;
    // Ends the listener at once (SIGKILL).
    void killListener();
    // The listener's process id, 0 once it is gone.
    [[nodiscard]] qint64 listenerId() const;

    // Whether a command process is running now.
    [[nodiscard]] bool isRunningCommand() const { return m_running != nullptr; }

Q_SIGNALS:
    void snapshot(const Tessaline::NowPlayingSnapshot &snapshot);
    void ended();

private:
    NowPlayingService(Clock &clock, MediaRemoteAdapter adapter);
    friend class NowPlayingServiceDetail::Listener;

    void deliver();
    void finish();
    void runNext();

    Clock &m_clock;
    MediaRemoteAdapter m_adapter;
    QThread *m_thread = nullptr;
    NowPlayingServiceDetail::Listener *m_listener = nullptr;

    std::mutex m_newestLock;
    std::optional<NowPlayingSnapshot> m_newest; // under m_newestLock
    bool m_ended = false;

    struct Command
    {
        QStringList arguments;
        std::function<void(bool)> done;
    };
    QQueue<Command> m_commands;
    QPointer<QProcess> m_running;
    ScheduledWork m_commandKill;
};

} // namespace Tessaline
