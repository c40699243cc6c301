// The player and the volume display drawn on the test's X server; the
// scrubber is clicked with xdotool, as a user would.

#include "FakeMediaKeys.h"
#include "FakeOutputVolume.h"
#include "ManualClock.h"
#include "QmlRenderHarness.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Media/MediaScrubber.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"
#include "Tessaline/Kit/Symbols.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace Tessaline;

namespace {

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString textOf(QObject *root, const char *name)
{
    QObject *item = root->findChild<QObject *>(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

} // namespace

class MediaViewsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { importNotchViews(); }

    void thePlayerShowsAndSeeksOnRelease()
    {
        Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
        DefaultsKey::registerDefaults(defaults);
        Testing::ManualClock clock;
        MusicManager music(defaults, clock);
        NowPlayingSnapshot song;
        song.title = QStringLiteral("Song");
        song.artist = QStringLiteral("Band");
        song.duration = 200;
        song.position = 50;
        song.measuredAt = 0;
        music.setNow(song);

        Testing::QmlRenderHarness harness;
        harness.setInitialProperties({{QStringLiteral("music"), QVariant::fromValue(&music)}});
        QVERIFY2(harness.loadSource("import QtQuick\nimport Tessaline.Media\nMediaPlayerView { width: 440; height: 78 }"),
                 qPrintable(harness.errors()));
        QObject *root = harness.rootObject();
        QCOMPARE(textOf(root, "mediaTitle"), QStringLiteral("Song"));
        QCOMPARE(textOf(root, "mediaElapsed"), QStringLiteral("0:50"));
        QCOMPARE(textOf(root, "mediaTotal"), QStringLiteral("3:20"));
        QCOMPARE(textOf(root, "mediaPlayPause").isEmpty(), true);
        Testing::QmlRenderHarness::savePng(harness.grab(), QStringLiteral("media-player"));

        // Pressed at 30 % of the bar: the times follow, nothing is sent yet.
        auto *bar = root->findChild<QQuickItem *>(QStringLiteral("mediaScrubber"));
        QVERIFY(bar);
        const QPoint target = bar->mapToGlobal(QPointF(bar->width() * 0.3, bar->height() / 2)).toPoint();
        QVERIFY(xdotool({"mousemove", "--sync", QString::number(target.x()), QString::number(target.y()), "mousedown", "1"}));
        // The pointer sits on a whole pixel: the point under it, about 60 s.
        const double sought = MediaScrubber::scrubValue(bar->mapFromGlobal(QPointF(target)).x(), bar->width(), 200);
        QVERIFY(sought > 59 && sought < 61);
        QTRY_COMPARE(textOf(root, "mediaElapsed"), MediaScrubber::timeString(sought));
        QCOMPARE(music.now().position, 50.0);
        QVERIFY(xdotool({"mouseup", "1"}));
        QTRY_COMPARE(music.now().position, sought);
        QCOMPARE(textOf(root, "mediaElapsed"), MediaScrubber::timeString(sought));

        // Nothing known: the neutral texts.
        music.setNow(NowPlayingSnapshot{});
        QTRY_COMPARE(textOf(root, "mediaTitle"), QStringLiteral("Not playing"));
        QCOMPARE(textOf(root, "mediaArtist"), QStringLiteral("Unknown artist"));
        QCOMPARE(textOf(root, "mediaTotal"), QStringLiteral("0:00"));
    }

    void theDisplayLine()
    {
        SystemHUDMonitor monitor;
        monitor.setReading(SystemHUDMonitor::Reading{SystemHUDMonitor::Kind::volume, 0.5, false});
        Testing::QmlRenderHarness harness;
        harness.setInitialProperties({{QStringLiteral("monitor"), QVariant::fromValue(&monitor)}});
        QVERIFY2(harness.loadSource("import QtQuick\nimport Tessaline.SystemHUD\nSystemHUDView { width: 300; height: 40 }"),
                 qPrintable(harness.errors()));
        QObject *root = harness.rootObject();
        QCOMPARE(textOf(root, "systemHUDSymbol"), Symbols::glyph(QStringLiteral("speaker.wave.2.fill")));
        Testing::QmlRenderHarness::savePng(harness.grab(), QStringLiteral("system-hud-volume"));
        monitor.setReading(SystemHUDMonitor::Reading{SystemHUDMonitor::Kind::volume, 0, true});
        QTRY_COMPARE(textOf(root, "systemHUDSymbol"), Symbols::glyph(QStringLiteral("speaker.slash.fill")));
        QCOMPARE(SystemHUDMonitor::fillWidth(0, 200, 7), 7.0);
        QCOMPARE(SystemHUDMonitor::fillWidth(1.5, 200, 7), 200.0);
        QCOMPARE(SystemHUDMonitor::fillWidth(-1, 200, 7), 7.0);
        QCOMPARE(SystemHUDMonitor::fillWidth(0.5, 200, 7), 100.0);
    }
};

QTEST_MAIN(MediaViewsTest)
#include "MediaViewsTest.moc"
