// tessaline-nowplaying: what the session's MPRIS players play, for the media
// feature.
//
//   tessaline-nowplaying stream --micros   one JSON line per change on
//                                           standard output, until killed
//   tessaline-nowplaying send 2|4|5        play/pause, next, previous
//   tessaline-nowplaying seek <micros>     to a position
//   tessaline-nowplaying shuffle 3|1       shuffle on / off
//   tessaline-nowplaying repeat 1|2|3      loop none / track / playlist
//   tessaline-nowplaying raise             bring the player to the front
//
// A line is {"type":"data","payload":{…}} with the chosen player's whole
// state, {"type":"data","diff":true,"payload":{…}} with a new position after
// a jump, and an empty payload when no player is left. The listener keeps
// the player it chose in "tessaline-nowplaying" in the XDG runtime folder;
// commands act on that one while it is on the bus, else on the best one.
// Commands exit 0 when the player was asked (raise: and says it can raise
// itself), 1 otherwise.

#include "TessalineNowPlaying/MprisPlayers.h"

#include "FileAccess/AtomicWrite.h"
#include "FileAccess/BoundedFile.h"
#include "FileAccess/WriteLeftovers.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cstdio>

using Tessaline::NowPlayingAdapter::MprisPlayers;

namespace {

QString choiceFile()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return folder + QStringLiteral("/tessaline-nowplaying");
}

void keepChoice(const QString &busName)
{
    // The entry itself is replaced: in the temporary folder, where the
    // file may be when there is no runtime folder, a link there could be
    // anyone's.
    (void)Tessaline::writeFileAtomically(choiceFile(), busName.toUtf8(), {.links = Tessaline::WriteLinks::replaced});
}

// The player chosen last: a bus name in a small regular file of our own (a
// FIFO or a link there is none).
QString keptChoice()
{
    const auto bytes = Tessaline::readBoundedFile(choiceFile(), Tessaline::FileBounds{4096, Tessaline::FileLinks::refused, {}});
    return bytes ? QString::fromUtf8(*bytes).trimmed() : QString();
}

void writeLine(const QJsonObject &payload, bool diff)
{
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("data")}, {QStringLiteral("payload"), payload}};
    if (diff)
        message.insert(QStringLiteral("diff"), true);
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
}

int stream(QCoreApplication &app, QDBusConnection bus)
{
    MprisPlayers players(bus);
    std::optional<QString> written;
    bool wroteEmpty = false;
    const auto report = [&] {
        const std::optional<QString> chosen = players.chosen();
        if (chosen != written && chosen)
            keepChoice(*chosen);
        written = chosen;
        if (!chosen) {
            if (!wroteEmpty)
                writeLine({}, false);
            wroteEmpty = true;
            return;
        }
        wroteEmpty = false;
        writeLine(players.payload(*chosen), false);
    };
    QObject::connect(&players, &MprisPlayers::changed, &app, report);
    QObject::connect(&players, &MprisPlayers::seeked, &app, [](qint64 position) {
        writeLine({{QStringLiteral("elapsedTimeMicros"), double(position)},
                   {QStringLiteral("timestampEpochMicros"), double(QDateTime::currentMSecsSinceEpoch()) * 1000.0}},
                  true);
    });
    players.load(true);
    report();
    return app.exec();
}

QDBusMessage playerCall(const QString &busName, const QString &method)
{
    return QDBusMessage::createMethodCall(busName, QLatin1String(MprisPlayers::objectPath),
                                          QLatin1String(MprisPlayers::playerInterface), method);
}

QDBusMessage setProperty(const QString &busName, const QString &property, const QVariant &value)
{
    QDBusMessage set = QDBusMessage::createMethodCall(busName, QLatin1String(MprisPlayers::objectPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QLatin1String(MprisPlayers::playerInterface) << property << QVariant::fromValue(QDBusVariant(value));
    return set;
}

std::optional<QDBusMessage> commandMessage(const MprisPlayers &players, const QString &busName, const QStringList &arguments)
{
    const QString verb = arguments.value(0);
    const QString value = arguments.value(1);
    bool ok = false;
    if (verb == QLatin1String("send")) {
        const int code = value.toInt(&ok);
        if (ok && code == 2)
            return playerCall(busName, QStringLiteral("PlayPause"));
        if (ok && code == 4)
            return playerCall(busName, QStringLiteral("Next"));
        if (ok && code == 5)
            return playerCall(busName, QStringLiteral("Previous"));
        return std::nullopt;
    }
    if (verb == QLatin1String("seek")) {
        const qint64 target = value.toLongLong(&ok);
        if (!ok || target < 0)
            return std::nullopt;
        const QVariantMap metadata = players.properties(busName).value(QStringLiteral("Metadata")).toMap();
        const QVariant track = metadata.value(QStringLiteral("mpris:trackid"));
        const QString trackPath = track.userType() == qMetaTypeId<QDBusObjectPath>() ? track.value<QDBusObjectPath>().path()
                                                                                     : track.toString();
        if (!trackPath.isEmpty() && QDBusObjectPath(trackPath).path() == trackPath && trackPath.startsWith(QLatin1Char('/'))) {
            QDBusMessage call = playerCall(busName, QStringLiteral("SetPosition"));
            call << QVariant::fromValue(QDBusObjectPath(trackPath)) << target;
            return call;
        }
        // Without a track id only a relative jump is possible.
        const auto current = players.position(busName);
        if (!current)
            return std::nullopt;
        QDBusMessage call = playerCall(busName, QStringLiteral("Seek"));
        call << qint64(target - *current);
        return call;
    }
    if (verb == QLatin1String("shuffle")) {
        const int mode = value.toInt(&ok);
        if (!ok || (mode != 1 && mode != 3))
            return std::nullopt;
        return setProperty(busName, QStringLiteral("Shuffle"), mode == 3);
    }
    if (verb == QLatin1String("repeat")) {
        const int mode = value.toInt(&ok);
        static const QStringList loops{QStringLiteral("None"), QStringLiteral("Track"), QStringLiteral("Playlist")};
        if (!ok || mode < 1 || mode > 3)
            return std::nullopt;
        return setProperty(busName, QStringLiteral("LoopStatus"), loops.at(mode - 1));
    }
    if (verb == QLatin1String("raise"))
        return QDBusMessage::createMethodCall(busName, QLatin1String(MprisPlayers::objectPath),
                                              QLatin1String(MprisPlayers::rootInterface), QStringLiteral("Raise"));
    return std::nullopt;
}

// A player that says it cannot raise itself ignores Raise.
bool canRaise(QDBusConnection bus, const QString &busName)
{
    QDBusMessage get = QDBusMessage::createMethodCall(busName, QLatin1String(MprisPlayers::objectPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QLatin1String(MprisPlayers::rootInterface) << QStringLiteral("CanRaise");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

int command(QDBusConnection bus, const QStringList &arguments)
{
    MprisPlayers players(bus);
    players.load(false);
    QString target = keptChoice();
    if (!players.has(target))
        target = players.chosen().value_or(QString());
    if (target.isEmpty())
        return 1;
    const auto message = commandMessage(players, target, arguments);
    if (!message)
        return 1;
    if (arguments.first() == QLatin1String("raise") && !canRaise(bus, target))
        return 1;
    const QDBusMessage reply = bus.call(*message, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || arguments.isEmpty())
        return 2;
    if (arguments.first() == QLatin1String("stream")) {
        // The listener starts with the application: what an interrupted
        // save of the choice left goes first.
        const QFileInfo choice(choiceFile());
        (void)Tessaline::removeWriteLeftovers(choice.absolutePath(),
                                              [&choice](const QString &name) { return name == choice.fileName(); });
        return stream(app, bus);
    }
    return command(bus, arguments);
}
