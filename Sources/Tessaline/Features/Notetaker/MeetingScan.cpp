#include "Tessaline/Features/Notetaker/MeetingScan.h"

#include "FileAccess/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace Tessaline::MeetingScan {

QString flatpakApplication(const QByteArray &info)
{
    bool inApplication = false;
    for (const QByteArray &raw : info.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            inApplication = line == "[Application]";
        else if (inApplication && line.startsWith("name="))
            return QString::fromUtf8(line.mid(5)).trimmed();
    }
    return {};
}

QString processID(qint64 pid, const QString &procRoot, qint64 maximumInfoSize)
{
    if (pid <= 0)
        return {};
    const QString folder = procRoot + QLatin1Char('/') + QString::number(pid);
    // A flatpak's sandbox names its application in its info file: a
    // regular file of the process's root (the process may put anything
    // there; a FIFO would never answer, a device never end).
    const auto info = readBoundedFile(folder + QStringLiteral("/root/.flatpak-info"),
                                      FileBounds{maximumInfoSize, FileLinks::refused, {}});
    if (info)
        if (const QString name = flatpakApplication(*info); !name.isEmpty())
            return name;
    const QString executable = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
    if (!executable.isEmpty())
        return QFileInfo(executable).fileName();
    return {};
}

QList<AudioClient> clients(const QList<Platform::AudioActivityStream> &streams, qint64 ownPid, const ProcessID &process)
{
    QList<AudioClient> out;
    QHash<qint64, QString> known;
    for (const Platform::AudioActivityStream &stream : streams) {
        if (ownPid > 0 && stream.pid == ownPid)
            continue;
        QString id = !stream.portalID.isEmpty() ? stream.portalID : stream.applicationID;
        if (id.isEmpty() && stream.pid > 0) {
            if (!known.contains(stream.pid))
                known.insert(stream.pid, process ? process(stream.pid) : QString());
            id = known.value(stream.pid);
        }
        if (id.isEmpty())
            id = stream.binary;
        if (id.isEmpty())
            continue;
        out.append({id, stream.input, !stream.input});
    }
    return out;
}

QList<AppWindow> windows(const Platform::WindowStackSnapshot &stack, qint64 ownPid, const ProcessID &process)
{
    QList<AppWindow> out;
    QHash<qint64, QString> known;
    for (const Platform::WindowStackSnapshot::Client &client : stack.bottomToTop) {
        if (client.title.isEmpty() || !client.pid || *client.pid <= 0 || *client.pid == ownPid)
            continue;
        if (!known.contains(*client.pid))
            known.insert(*client.pid, process ? process(*client.pid) : QString());
        const QString id = known.value(*client.pid);
        if (id.isEmpty())
            continue;
        out.append({quint64(client.window), id, client.title});
    }
    return out;
}

namespace {

QCoro::Task<MeetingDetector::Observation> observe(std::shared_ptr<Platform::AudioActivity> activity,
                                                  QPointer<Platform::DesktopWindows> desktop, qint64 ownPid)
{
    MeetingDetector::Observation observation;
    if (!activity)
        co_return observation;
    const ProcessID process = [](qint64 pid) { return processID(pid); };
    auto future = QtConcurrent::run([activity, ownPid, process] {
        const auto streams = activity->streams();
        return streams ? clients(*streams, ownPid, process) : QList<AudioClient>();
    });
    observation.clients = co_await future;
    const bool browserRecords = std::ranges::any_of(observation.clients, [](const AudioClient &client) {
        const std::optional<MeetingApp> app = MeetingApps::app(client.applicationID);
        return client.input && app && app->isBrowser;
    });
    if (browserRecords && desktop)
        observation.windows = windows(desktop->windowStack(), ownPid, process);
    co_return observation;
}

} // namespace

MeetingDetector::Scan scan(std::shared_ptr<Platform::AudioActivity> activity, Platform::DesktopWindows *windows,
                           qint64 ownPid)
{
    const QPointer<Platform::DesktopWindows> desktop(windows);
    return [activity, desktop, ownPid] { return observe(activity, desktop, ownPid); };
}

} // namespace Tessaline::MeetingScan
