#include "Tessaline/Features/Media/NowPlayingService.h"

#include "Tessaline/Features/Media/LineSplitter.h"
#include "Tessaline/Features/Media/NowPlayingDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <atomic>
#include <chrono>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace Tessaline {

std::optional<MediaRemoteAdapter> MediaRemoteAdapter::locate()
{
    const QString overridden = qEnvironmentVariable("TESSALINE_NOWPLAYING_ADAPTER");
    if (!overridden.isEmpty())
        return at(overridden);
    return at(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/tessaline/tessaline-nowplaying")));
}

std::optional<MediaRemoteAdapter> MediaRemoteAdapter::at(const QString &program)
{
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable())
        return std::nullopt;
    return MediaRemoteAdapter{info.absoluteFilePath()};
}

void MediaRemoteAdapter::configure(QProcess &process, const QStringList &arguments) const
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const char *name : {"HOME", "PATH", "LANG", "LC_ALL", "LC_CTYPE", "TMPDIR", "XDG_RUNTIME_DIR",
                             "DBUS_SESSION_BUS_ADDRESS"}) {
        const QString key = QString::fromLatin1(name);
        if (all.contains(key))
            environment.insert(key, all.value(key));
    }
    process.setProcessEnvironment(environment);
}

namespace NowPlayingServiceDetail {

// The listener process and its decoding, on a thread of their own.
class Listener : public QObject
{
public:
    Listener(NowPlayingService *service, NowPlayingService::WallNow wallNow)
        : m_service(service), m_wallNow(std::move(wallNow))
    {
    }

    bool launch(const MediaRemoteAdapter &adapter)
    {
        m_process = new QProcess(this);
        adapter.configure(*m_process, {QStringLiteral("stream"), QStringLiteral("--micros")});
        m_process->setStandardOutputFile(QString()); // back to a pipe
        // The listener ends with the application, however the application
        // ends (a crash or a kill included): it would otherwise stream to
        // nobody for as long as the session lasts. The signal follows the
        // thread that started it, which lives as long as this listener.
        const pid_t parent = ::getpid();
        m_process->setChildProcessModifier([parent] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(1);
        });
        connect(m_process, &QProcess::readyReadStandardOutput, this, &Listener::read);
        connect(m_process, &QProcess::finished, this, &Listener::end);
        m_process->start();
        if (!m_process->waitForStarted(5000))
            return false;
        m_id = m_process->processId();
        return true;
    }

    void kill()
    {
        if (m_process && m_process->state() != QProcess::NotRunning)
            m_process->kill();
    }

    // Ends the process and reaps it, for the service's end.
    void close()
    {
        if (!m_process)
            return;
        m_process->disconnect(this);
        kill();
        m_process->waitForFinished(5000);
    }

    std::atomic<bool> running{false};
    std::atomic<qint64> m_id{0};

private:
    void read()
    {
        const QByteArray chunk = m_process->readAllStandardOutput();
        for (const QByteArray &line : m_splitter.linesAfterAdding(chunk))
            if (auto decoded = m_decoder.decode(line, m_wallNow()))
                hand(std::move(*decoded));
    }

    void hand(NowPlayingSnapshot snapshot)
    {
        bool wasEmpty = false;
        {
            std::lock_guard lock(m_service->m_newestLock);
            wasEmpty = !m_service->m_newest.has_value();
            m_service->m_newest = std::move(snapshot);
        }
        if (wasEmpty)
            QMetaObject::invokeMethod(m_service, &NowPlayingService::deliver, Qt::QueuedConnection);
    }

    void end()
    {
        read();
        m_id = 0;
        running = false;
        QMetaObject::invokeMethod(m_service, &NowPlayingService::finish, Qt::QueuedConnection);
    }

    NowPlayingService *m_service;
    NowPlayingService::WallNow m_wallNow;
    QProcess *m_process = nullptr;
    LineSplitter m_splitter;
    NowPlayingDecoder m_decoder;
};

} // namespace NowPlayingServiceDetail

NowPlayingService::NowPlayingService(Clock &clock, MediaRemoteAdapter adapter) : m_clock(clock), m_adapter(std::move(adapter))
{
}

std::unique_ptr<NowPlayingService> NowPlayingService::start(Clock &clock, const MediaRemoteAdapter &adapter, WallNow wallNow)
{
    if (!wallNow)
        wallNow = [] {
            using namespace std::chrono;
            return duration<double>(system_clock::now().time_since_epoch()).count();
        };
    std::unique_ptr<NowPlayingService> service(new NowPlayingService(clock, adapter));
    service->m_thread = new QThread;
    service->m_thread->setObjectName(QStringLiteral("com.marrowfinches.tessaline.now-playing"));
    service->m_listener = new NowPlayingServiceDetail::Listener(service.get(), std::move(wallNow));
    service->m_listener->moveToThread(service->m_thread);
    service->m_thread->start();
    bool launched = false;
    auto *listener = service->m_listener;
    QMetaObject::invokeMethod(
        listener, [listener, &launched, adapter] { launched = listener->launch(adapter); }, Qt::BlockingQueuedConnection);
    if (!launched)
        return nullptr;
    listener->running = true;
    return service;
}

NowPlayingService::~NowPlayingService()
{
    if (m_listener) {
        auto *listener = m_listener;
        QMetaObject::invokeMethod(
            listener, [listener] {
                listener->close();
                delete listener;
            },
            Qt::BlockingQueuedConnection);
    }
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
    m_commandKill.cancel();
    if (m_running) {
        m_running->disconnect(this);
        m_running->kill();
        m_running->waitForFinished(1000);
    }
}

bool NowPlayingService::isListenerRunning() const
{
    return m_listener && m_listener->running;
}

qint64 NowPlayingService::listenerId() const
{
    return m_listener ? qint64(m_listener->m_id) : 0;
}

void NowPlayingService::killListener()
{
    if (!m_listener)
        return;
    auto *listener = m_listener;
    QMetaObject::invokeMethod(listener, [listener] { listener->kill(); }, Qt::BlockingQueuedConnection);
}

void NowPlayingService::deliver()
{
    std::optional<NowPlayingSnapshot> newest;
    {
        std::lock_guard lock(m_newestLock);
        newest.swap(m_newest);
    }
    if (newest)
        Q_EMIT snapshot(*newest);
}

void NowPlayingService::finish()
{
    if (m_ended)
        return;
    deliver();
    m_ended = true;
    Q_EMIT ended();
}

void NowPlayingService::perform(const MediaCommand &command)
{
    const QStringList arguments = command.arguments();
    if (arguments.isEmpty())
        return;
    m_commands.enqueue({arguments, {}});
    if (!m_running)
        runNext();
}

void NowPlayingService::raisePlayer(std::function<void(bool)> raised)
{
    m_commands.enqueue({{QStringLiteral("raise")}, std::move(raised)});
    if (!m_running)
        runNext();
}

void NowPlayingService::runNext()
{
    while (!m_running && !m_commands.isEmpty()) {
        auto *process = new QProcess(this);
        Command command = m_commands.dequeue();
        m_adapter.configure(*process, command.arguments);
        connect(process, &QProcess::finished, this,
                [this, process, done = command.done](int exitCode, QProcess::ExitStatus status) {
                    m_commandKill.cancel();
                    process->deleteLater();
                    if (m_running == process)
                        m_running = nullptr;
                    // The adapter exits 0 once the player took the command.
                    if (done)
                        done(status == QProcess::NormalExit && exitCode == 0);
                    runNext();
                });
        process->start();
        if (!process->waitForStarted(5000)) {
            // A command that cannot start is dropped.
            process->disconnect(this);
            delete process;
            if (command.done)
                command.done(false);
            continue;
        }
        m_running = process;
        m_commandKill = m_clock.schedule(commandLimit, process, [process] { process->kill(); });
    }
}

} // namespace Tessaline
