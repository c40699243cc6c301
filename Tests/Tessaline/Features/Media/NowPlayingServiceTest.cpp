#include "ManualClock.h"
#include "MprisTestPlayer.h"
#include "PrivateSessionBus.h"
#include "Tessaline/Features/Media/NowPlayingService.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace Tessaline;
using namespace std::chrono_literals;

namespace {

// An adapter of the test's own: "stream" prints the lines the test wrote and
// then exits or waits (as the test says); a command is written to
// "commands", and "send 4" never ends.
struct ScriptedAdapter
{
    QTemporaryDir folder;

    bool write(const QByteArray &streamBody)
    {
        const QByteArray dir = folder.path().toUtf8();
        QFile script(folder.filePath(QStringLiteral("adapter")));
        if (!script.open(QIODevice::WriteOnly))
            return false;
        script.write("#!/bin/sh\n"
                     "if [ \"$1\" = stream ]; then\n" + streamBody + "\nexit 0\nfi\n"
                     "echo \"$@\" >> '" + dir + "/commands'\n"
                     "if [ \"$1 $2\" = 'send 4' ]; then exec sleep 1000; fi\n");
        script.close();
        return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString program() const { return folder.filePath(QStringLiteral("adapter")); }
    QStringList commands() const
    {
        QFile file(folder.filePath(QStringLiteral("commands")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

QString adapterProgram()
{
    return QStringLiteral(TESSALINE_NOWPLAYING_PROGRAM);
}

// What the real adapter writes, one line each.
struct StreamReader
{
    QProcess process;
    QList<QJsonObject> lines;
    QByteArray pending;

    void start()
    {
        process.start(adapterProgram(), {QStringLiteral("stream"), QStringLiteral("--micros")});
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            pending += process.readAllStandardOutput();
            qsizetype newline;
            while ((newline = pending.indexOf('\n')) >= 0) {
                lines << QJsonDocument::fromJson(pending.left(newline)).object();
                pending.remove(0, newline + 1);
            }
        });
    }
    ~StreamReader()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    QJsonObject payload() const { return lines.isEmpty() ? QJsonObject() : lines.last().value(QStringLiteral("payload")).toObject(); }
};

int runCommand(const QStringList &arguments)
{
    QProcess process;
    process.start(adapterProgram(), arguments);
    // The player answers from this thread's event loop.
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 10000)
        QTest::qWait(10);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

class NowPlayingServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The listener keeps its choice of player in the runtime folder.
        QVERIFY(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    void theAdapterIsFoundOrNot()
    {
        QVERIFY(MediaRemoteAdapter::at(adapterProgram()));
        QVERIFY(!MediaRemoteAdapter::at(m_runtime.filePath(QStringLiteral("missing"))));
        qputenv("TESSALINE_NOWPLAYING_ADAPTER", adapterProgram().toUtf8());
        QCOMPARE(MediaRemoteAdapter::locate()->program, adapterProgram());
        qunsetenv("TESSALINE_NOWPLAYING_ADAPTER");
        Testing::ManualClock clock;
        QVERIFY(!NowPlayingService::start(clock, MediaRemoteAdapter{m_runtime.filePath(QStringLiteral("missing"))}));
    }

    void anOverlongLineIsDroppedAndTheStreamEndsWithTheAdapter()
    {
        ScriptedAdapter adapter;
        QVERIFY(adapter.write("printf '%s\\n' '{\"type\":\"data\",\"payload\":{\"title\":\"First\"}}'\n"
                              "head -c 67108865 /dev/zero | tr '\\0' x; echo\n"
                              "printf '%s\\n' '{\"type\":\"data\",\"payload\":{\"title\":\"After\",\"playing\":true}}'\n"
                              "printf '%s' '{\"type\":\"data\",\"payload\":{\"title\":\"Unfinished\"}}'"));
        Testing::ManualClock clock;
        auto service = NowPlayingService::start(clock, *MediaRemoteAdapter::at(adapter.program()), [] { return 500.0; });
        QVERIFY(service);
        QList<NowPlayingSnapshot> received;
        connect(service.get(), &NowPlayingService::snapshot, this, [&received](const NowPlayingSnapshot &s) { received << s; });
        QSignalSpy ended(service.get(), &NowPlayingService::ended);
        QVERIFY(ended.wait(30000));
        QVERIFY(!received.isEmpty());
        QCOMPARE(received.last().title, QStringLiteral("After"));
        QVERIFY(received.last().isPlaying);
        QCOMPARE(received.last().measuredAt, std::optional(500.0));
        for (const NowPlayingSnapshot &s : received)
            QVERIFY(s.title == QLatin1String("First") || s.title == QLatin1String("After"));
        QVERIFY(!service->isListenerRunning());
    }

    void aKilledListenerEndsTheStream()
    {
        ScriptedAdapter adapter;
        QVERIFY(adapter.write("printf '%s\\n' '{\"type\":\"data\",\"payload\":{\"title\":\"Song\"}}'\nexec sleep 1000"));
        Testing::ManualClock clock;
        auto service = NowPlayingService::start(clock, *MediaRemoteAdapter::at(adapter.program()));
        QVERIFY(service);
        QSignalSpy received(service.get(), &NowPlayingService::snapshot);
        QVERIFY(received.wait(10000));
        QVERIFY(service->isListenerRunning());
        QSignalSpy ended(service.get(), &NowPlayingService::ended);
        QVERIFY(::kill(pid_t(service->listenerId()), SIGKILL) == 0);
        QVERIFY(ended.wait(10000));
        QVERIFY(!service->isListenerRunning());
    }

    void aHungCommandIsKilledBeforeTheNextStarts()
    {
        ScriptedAdapter adapter;
        QVERIFY(adapter.write("exec sleep 1000"));
        Testing::ManualClock clock;
        auto service = NowPlayingService::start(clock, *MediaRemoteAdapter::at(adapter.program()));
        QVERIFY(service);
        service->perform(MediaCommand::nextTrack()); // never ends
        service->perform(MediaCommand::seek(std::nan(""))); // dropped
        service->perform(MediaCommand::previousTrack());
        QTRY_COMPARE(adapter.commands(), QStringList{QStringLiteral("send 4")});
        QTest::qWait(300);
        QCOMPARE(adapter.commands(), QStringList{QStringLiteral("send 4")});
        clock.advance(2999ms);
        QTest::qWait(100);
        QCOMPARE(adapter.commands().size(), 1);
        clock.advance(1ms);
        QTRY_COMPARE(adapter.commands(), (QStringList{QStringLiteral("send 4"), QStringLiteral("send 5")}));
        QTRY_VERIFY(!service->isRunningCommand());
    }

    // The real adapter over a player on a bus of the test's own.
    void theAdapterReportsThePlayer()
    {
        Testing::PrivateSessionBus bus;
        QVERIFY(bus.isRunning());
        QDBusConnection connection = bus.connect(QStringLiteral("player"));
        QVERIFY(connection.isConnected());

        QTemporaryDir covers;
        QFile cover(covers.filePath(QStringLiteral("cover.png")));
        QVERIFY(cover.open(QIODevice::WriteOnly));
        cover.write("cover bytes");
        cover.close();

        Testing::MprisTestPlayer player(connection, QStringLiteral("testplayer.instance42"));
        QVERIFY(player.isRegistered());
        player.properties = {{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}};
        player.setMetadata(QStringLiteral("Song"), QStringLiteral("Band"), 200'000'000, QUrl::fromLocalFile(cover.fileName()).toString());
        player.position = 10'000'000;

        StreamReader reader;
        reader.start();
        QTRY_VERIFY_WITH_TIMEOUT(reader.payload().value(QStringLiteral("title")) == QLatin1String("Song"), 10000);
        QJsonObject p = reader.payload();
        QCOMPARE(p.value(QStringLiteral("artist")).toString(), QStringLiteral("Band"));
        QCOMPARE(p.value(QStringLiteral("bundleIdentifier")).toString(), QStringLiteral("testplayer"));
        QCOMPARE(p.value(QStringLiteral("durationMicros")).toDouble(), 200'000'000.0);
        QCOMPARE(p.value(QStringLiteral("elapsedTimeMicros")).toDouble(), 10'000'000.0);
        QCOMPARE(QByteArray::fromBase64(p.value(QStringLiteral("artworkData")).toString().toLatin1()), QByteArray("cover bytes"));
        QCOMPARE(p.value(QStringLiteral("playing")).toBool(), false);
        QVERIFY(p.contains(QStringLiteral("timestampEpochMicros")));

        // Each change comes out as a line.
        player.position = 12'000'000;
        player.set({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}, {QStringLiteral("Shuffle"), true},
                    {QStringLiteral("LoopStatus"), QStringLiteral("Playlist")}, {QStringLiteral("Rate"), 1.0}});
        QTRY_VERIFY_WITH_TIMEOUT(reader.payload().value(QStringLiteral("playing")).toBool(), 10000);
        p = reader.payload();
        QCOMPARE(p.value(QStringLiteral("shuffleMode")).toInt(), 3);
        QCOMPARE(p.value(QStringLiteral("repeatMode")).toInt(), 3);
        QCOMPARE(p.value(QStringLiteral("elapsedTimeMicros")).toDouble(), 12'000'000.0);

        // A jump moves the anchor.
        player.seeked(90'000'000);
        QTRY_VERIFY_WITH_TIMEOUT(reader.lines.last().value(QStringLiteral("diff")).toBool(), 10000);
        QCOMPARE(reader.payload().value(QStringLiteral("elapsedTimeMicros")).toDouble(), 90'000'000.0);

        // Each verb reaches its method.
        QCOMPARE(runCommand({QStringLiteral("send"), QStringLiteral("2")}), 0);
        QCOMPARE(runCommand({QStringLiteral("send"), QStringLiteral("4")}), 0);
        QCOMPARE(runCommand({QStringLiteral("send"), QStringLiteral("5")}), 0);
        QCOMPARE(runCommand({QStringLiteral("seek"), QStringLiteral("30000000")}), 0);
        QCOMPARE(runCommand({QStringLiteral("shuffle"), QStringLiteral("1")}), 0);
        QCOMPARE(runCommand({QStringLiteral("repeat"), QStringLiteral("2")}), 0);
        QCOMPARE(runCommand({QStringLiteral("raise")}), 0);
        QCOMPARE(runCommand({QStringLiteral("send"), QStringLiteral("9")}), 1);
        QCOMPARE(player.calls, (QStringList{QStringLiteral("PlayPause"), QStringLiteral("Next"), QStringLiteral("Previous"),
                                            QStringLiteral("SetPosition /org/tessaline/track/1 30000000"),
                                            QStringLiteral("Set Shuffle false"), QStringLiteral("Set LoopStatus Track"),
                                            QStringLiteral("Raise")}));

        // Without a track id, a relative jump from where the player is.
        player.calls.clear();
        player.setMetadata(QStringLiteral("Song"), QStringLiteral("Band"), 200'000'000, {}, {});
        player.position = 50'000'000;
        QCOMPARE(runCommand({QStringLiteral("seek"), QStringLiteral("30000000")}), 0);
        QCOMPARE(player.calls, QStringList{QStringLiteral("Seek -20000000")});

        // A second player that starts playing is the one reported; commands follow.
        // (One object path per connection: the second player has its own.)
        Testing::MprisTestPlayer other(bus.connect(QStringLiteral("other")), QStringLiteral("other"), QStringLiteral("org.example.Other"));
        QVERIFY(other.isRegistered());
        other.properties = {{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}};
        other.setMetadata(QStringLiteral("Other song"), QStringLiteral("Other band"), 100'000'000);
        other.set({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
        QTRY_COMPARE_WITH_TIMEOUT(reader.payload().value(QStringLiteral("title")).toString(), QStringLiteral("Other song"), 10000);
        QCOMPARE(reader.payload().value(QStringLiteral("bundleIdentifier")).toString(), QStringLiteral("org.example.Other"));
        QCOMPARE(runCommand({QStringLiteral("send"), QStringLiteral("2")}), 0);
        QCOMPARE(other.calls, QStringList{QStringLiteral("PlayPause")});

        // Players going: back to the first, then nothing at all.
        other.quit();
        QTRY_COMPARE_WITH_TIMEOUT(reader.payload().value(QStringLiteral("title")).toString(), QStringLiteral("Song"), 10000);
        player.quit();
        QTRY_VERIFY_WITH_TIMEOUT(reader.payload().isEmpty() && reader.lines.last().contains(QStringLiteral("payload")), 10000);
        QCOMPARE(runCommand({QStringLiteral("send"), QStringLiteral("2")}), 1);
    }

private:
    QTemporaryDir m_runtime;
};

QTEST_GUILESS_MAIN(NowPlayingServiceTest)
#include "NowPlayingServiceTest.moc"
