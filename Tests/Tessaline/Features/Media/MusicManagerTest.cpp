#include "FakeDesktopWindows.h"
#include "ManualClock.h"
#include "MprisTestPlayer.h"
#include "PrivateSessionBus.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Media/ArtworkColor.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace Tessaline;
using namespace std::chrono_literals;

namespace {

QByteArray png(const QColor &colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The manager over the real adapter, which follows a test player on a bus
// of the test's own; timers on a manual clock that starts at the real time.
struct Rig
{
    QTemporaryDir folder;
    Testing::PrivateSessionBus bus;
    QDBusConnection connection = bus.connect(QStringLiteral("player"));
    Testing::MprisTestPlayer player{connection, QStringLiteral("testplayer"), QStringLiteral("org.example.Player")};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    Testing::ManualClock clock{QDateTime::currentDateTimeUtc()};
    MusicManager music{defaults, clock};

    Rig()
    {
        qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        DefaultsKey::registerDefaults(defaults);
        music.locateAdapter = [] { return MediaRemoteAdapter::at(QStringLiteral(TESSALINE_NOWPLAYING_PROGRAM)); };
    }
    QString cover(const QString &name, const QColor &colour)
    {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(png(colour));
        return QUrl::fromLocalFile(file.fileName()).toString();
    }
};

} // namespace

class MusicManagerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theAccentColour()
    {
        QCOMPARE(ArtworkColor::accentNow(png(Qt::black)), std::optional(QColor::fromHsvF(0, 0, 0.6f)));
        QCOMPARE(ArtworkColor::accentNow(png(Qt::white))->valueF(), 0.9f);
        QCOMPARE(ArtworkColor::accentNow(png(QColor(200, 40, 40)))->hsvSaturationF(), 1.0f);
        QCOMPARE(ArtworkColor::accentNow("no image"), std::nullopt);
        QVERIFY(ArtworkColor::accent(std::nullopt).isFinished());
    }

    void offWithThePreference()
    {
        Rig rig;
        rig.defaults.setValue(DefaultsKey::mediaEnabled, false);
        rig.music.start();
        QVERIFY(!rig.music.service());
        NowPlayingSnapshot song;
        song.title = QStringLiteral("Song");
        song.measuredAt = 0;
        rig.music.setNow(song);
        QVERIFY(!rig.music.hasMedia());
    }

    void followsThePlayer()
    {
        Rig rig;
        QVERIFY(rig.player.isRegistered());
        rig.player.properties = {{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}};
        rig.player.setMetadata(QStringLiteral("Song"), QStringLiteral("Band"), 200'000'000, rig.cover(QStringLiteral("a.png"), Qt::red));
        rig.player.position = 10'000'000;
        rig.music.start();
        QVERIFY(rig.music.service());

        // Paused when first seen: stale at once, never shown.
        QTRY_COMPARE_WITH_TIMEOUT(rig.music.now().title, QStringLiteral("Song"), 10000);
        QVERIFY(rig.music.now().hasItem());
        QVERIFY(rig.music.isStale());
        QVERIFY(!rig.music.hasMedia());
        QCOMPARE(rig.music.now().sourceApp, QStringLiteral("org.example.Player"));
        QTRY_COMPARE(rig.music.accent(), *ArtworkColor::accentNow(png(Qt::red)));

        // Playing: shown, and the position moves with the ticker.
        rig.player.set({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
        QTRY_VERIFY_WITH_TIMEOUT(rig.music.isPlaying(), 10000);
        QVERIFY(rig.music.hasMedia());
        QVERIFY(rig.music.isTicking());
        const double before = rig.music.now().position;
        rig.clock.advance(1s);
        QVERIFY(rig.music.now().position >= before + 0.99);
        QVERIFY(rig.music.now().artwork);

        // A report of the same track without cover keeps the cover.
        QSignalSpy accents(&rig.music, &MusicManager::accentChanged);
        rig.player.setMetadata(QStringLiteral("Song"), QStringLiteral("Band"), 200'000'000);
        rig.player.set({{QStringLiteral("Rate"), 1.0}});
        QTest::qWait(300);
        QVERIFY(rig.music.now().artwork);
        QVERIFY(accents.isEmpty());

        // Paused after playing: 30 s until stale, a repeat does not restart it.
        rig.music.setExpanded(true);
        rig.player.set({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
        QTRY_VERIFY_WITH_TIMEOUT(!rig.music.isPlaying(), 10000);
        QVERIFY(!rig.music.isTicking());
        QVERIFY(rig.music.isStaleTimerArmed());
        QVERIFY(rig.music.hasMedia());
        rig.clock.advance(20s);
        rig.player.set({{QStringLiteral("LoopStatus"), QStringLiteral("Track")}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.music.now().repeatMode, NowPlayingSnapshot::RepeatMode::track, 10000);
        rig.clock.advance(10s);
        QVERIFY(rig.music.isStale());
        QVERIFY(!rig.music.isExpanded());
        QVERIFY(!rig.music.hasMedia());

        // A different track without cover: no cover, grey accent.
        rig.player.setMetadata(QStringLiteral("Other"), QStringLiteral("Band"), 100'000'000);
        rig.player.set({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.music.now().title, QStringLiteral("Other"), 10000);
        QTRY_VERIFY(rig.music.isPlaying());
        QVERIFY(!rig.music.now().artwork);
        QTRY_COMPARE(rig.music.accent(), MusicManager::standardGray());
        QVERIFY(rig.music.hasMedia());

        // A seek moves the notch at once, held within the track, and reaches the player.
        rig.music.seek(500);
        QCOMPARE(rig.music.now().position, 100.0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.player.calls.value(0), QStringLiteral("SetPosition /org/tessaline/track/1 100000000"), 10000);
        rig.music.seek(-5);
        QCOMPARE(rig.music.now().position, 0.0);
        QVERIFY(rig.music.revealSource());
        QTRY_VERIFY_WITH_TIMEOUT(rig.player.calls.contains(QStringLiteral("Raise")), 10000);

        // The player quits: nothing to show.
        rig.player.quit();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.music.now().hasItem(), 10000);
        QVERIFY(!rig.music.hasMedia());
        QVERIFY(rig.music.service());
    }

    // The player raises itself (a browser's player: its tab); one that
    // cannot has its application's window activated, a browser's the window
    // showing the playing title first.
    void bringingThePlayerToTheFront_data()
    {
        using Window = Testing::FakeDesktopWindows::TitledWindow;
        QTest::addColumn<QString>("desktopEntry");
        QTest::addColumn<bool>("canRaise");
        QTest::addColumn<QList<Window>>("windows"); // front-most last
        QTest::addColumn<QString>("activated");     // the title; empty for none
        const QList<Window> browser{{QStringLiteral("chromium"), QStringLiteral("Song - Chromium")},
                                    {QStringLiteral("chromium"), QStringLiteral("Mail - Chromium")},
                                    {QStringLiteral("org.example.Other"), QStringLiteral("Song")}};
        const QList<Window> player{{QStringLiteral("org.example.Player"), QStringLiteral("Library")},
                                   {QStringLiteral("org.example.Player"), QStringLiteral("Now playing")}};
        QTest::newRow("a player that raises itself") << "org.example.Player" << true << player << "";
        QTest::newRow("a player that cannot") << "org.example.Player" << false << player << "Now playing";
        QTest::newRow("a browser's tab") << "chromium" << true << browser << "";
        QTest::newRow("the browser window showing it") << "chromium" << false << browser << "Song - Chromium";
        QTest::newRow("no browser window showing it")
            << "chromium" << false << browser.mid(1) << "Mail - Chromium";
    }

    void bringingThePlayerToTheFront()
    {
        QFETCH(QString, desktopEntry);
        QFETCH(bool, canRaise);
        QFETCH(QList<Testing::FakeDesktopWindows::TitledWindow>, windows);
        QFETCH(QString, activated);
        Rig rig;
        Testing::FakeDesktopWindows desktop;
        desktop.titledWindows = windows;
        rig.music.windows = &desktop;
        rig.player.desktopEntry = desktopEntry;
        rig.player.canRaise = canRaise;
        rig.player.properties = {{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}};
        rig.player.setMetadata(QStringLiteral("Song"), QStringLiteral("Band"), 200'000'000);
        rig.music.start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.music.now().sourceApp, desktopEntry, 10000);

        QVERIFY(rig.music.revealSource());
        if (canRaise) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.player.calls.contains(QStringLiteral("Raise")), 10000);
            QTRY_VERIFY(!rig.music.service()->isRunningCommand());
            QVERIFY(desktop.activatedWindows.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(desktop.activatedWindows.size(), 1, 10000);
            QCOMPARE(desktop.activatedWindows.first().title, activated);
            QVERIFY(!rig.player.calls.contains(QStringLiteral("Raise")));
        }
    }

    void theAdapterEndingForgetsTheMedia()
    {
        Rig rig;
        rig.player.properties = {{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}};
        rig.player.setMetadata(QStringLiteral("Song"), QStringLiteral("Band"), 200'000'000);
        rig.music.start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.music.hasMedia(), 10000);
        QVERIFY(::kill(pid_t(rig.music.service()->listenerId()), SIGKILL) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.music.service(), 10000);
        QCOMPARE(rig.music.now(), NowPlayingSnapshot());
        QVERIFY(!rig.music.isTicking());
        // A later start starts a new adapter; stop and start keep what was heard.
        rig.music.start();
        QVERIFY(rig.music.service());
        QTRY_VERIFY_WITH_TIMEOUT(rig.music.hasMedia(), 10000);
        rig.music.stop();
        QVERIFY(!rig.music.service());
        rig.player.set({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
        rig.music.start();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.music.isPlaying(), 10000);
        QVERIFY(!rig.music.isStale());
        QVERIFY(rig.music.isStaleTimerArmed());
    }
};

QTEST_GUILESS_MAIN(MusicManagerTest)
#include "MusicManagerTest.moc"
