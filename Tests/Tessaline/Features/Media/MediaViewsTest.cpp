// The player and the volume display drawn on the test's X server; the
// scrubber is clicked with xdotool, as a user would.

#include "FakeMediaKeys.h"
#include "FakeOutputVolume.h"
#include "ManualClock.h"
#include "QmlRenderHarness.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Media/MediaScrubber.h"
#include "Tessaline/Features/Media/MediaVisuals.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/SystemHUD/LevelBar.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"
#include "Tessaline/Kit/Symbols.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QBuffer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <cmath>
#include <numbers>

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

QByteArray png(const QColor &colour)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Seconds since the reference date at which bar 0's sine is `value` (±1).
double whenFirstBarSine(double value)
{
    return (value > 0 ? std::numbers::pi / 2 : 3 * std::numbers::pi / 2) / 4 + 1000 * 2 * std::numbers::pi / 4;
}

} // namespace

class MediaViewsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The views move as they do with the desktop's animations on.
        qputenv("TESSALINE_REDUCE_MOTION", "0");
        importNotchViews();
    }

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

    // The tile and the disc: the cover, or the note on its placeholder for
    // no bytes or bytes that are no image.
    void theArtwork_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("placeholder");
        QTest::newRow("a cover") << png(Qt::red) << false;
        QTest::newRow("no cover") << QByteArray() << true;
        QTest::newRow("bytes that are no image") << QByteArray("not an image") << true;
    }

    void theArtwork()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, placeholder);
        AlbumArtView tile;
        tile.setSize({15, 15});
        tile.setArtwork(data);
        QCOMPARE(tile.showsPlaceholder(), placeholder);
        const QImage tileImage = tile.renderImage(4);
        // Inside the corner: the cover's red or the placeholder's faint white.
        const QColor inside = tileImage.pixelColor(10, 30);
        QCOMPARE(inside.red() > 200 && inside.green() < 40, !placeholder);
        QCOMPARE(tileImage.pixelColor(0, 0).alpha(), 0); // the rounded corner is clipped

        SpinningDiscArt disc;
        disc.setDiameter(60);
        disc.setArtwork(data);
        QCOMPARE(disc.showsPlaceholder(), placeholder);
        const QImage discImage = disc.renderImage(1);
        QCOMPARE(discImage.pixelColor(30, 30), QColor(Qt::black)); // the centre hole
        QCOMPARE(discImage.pixelColor(1, 1).alpha(), 0);            // outside the circle
        const QColor art = discImage.pixelColor(30, 12);
        QCOMPARE(art.red() > 200 && art.green() < 40, !placeholder);
    }

    // One turn every 14 s, stepped by the time since the last step: a pause
    // keeps the angle, and playing again goes on from it without a jump.
    void theDiscTurnsWhilePlaying()
    {
        using namespace std::chrono_literals;
        Testing::ManualClock clock;
        SpinningDiscArt disc;
        disc.setReduceMotion(false);
        disc.setClock(&clock);
        auto near = [&disc](double angle) { return std::abs(disc.angle() - angle) < 0.01; };
        disc.setPlaying(true);
        QVERIFY(disc.isTurning());
        clock.advance(3500ms);
        QVERIFY2(near(90), qPrintable(QString::number(disc.angle())));
        disc.setPlaying(false);
        QVERIFY(!disc.isTurning());
        clock.advance(10s);
        QVERIFY(near(90));
        disc.setPlaying(true);
        clock.advance(1800ms);
        const double resumed = 90 + 1.8 * 360 / 14;
        QVERIFY2(near(resumed), qPrintable(QString::number(disc.angle())));
        clock.advance(14s * 3);
        QVERIFY2(near(resumed), qPrintable(QString::number(disc.angle())));

        disc.setReduceMotion(true);
        QVERIFY(!disc.isTurning());
        clock.advance(5s);
        QVERIFY(near(resumed));
        // A step of a minute is still one turn every 14 s.
        QCOMPARE(SpinningDiscArt::turned(10, 60), std::fmod(10 + 60 * 360.0 / 14, 360.0));
        QCOMPARE(SpinningDiscArt::turned(10, -1), 10.0);
    }

    void theSpectrumsBars_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("barWidth");
        QTest::newRow("the player's: at the 2 pt minimum") << 9.0 << 3 << 2.0;
        QTest::newRow("the strip's") << 15.0 << 4 << 2.25;
        QTest::newRow("one bar fills") << 5.0 << 1 << 5.0;
        QTest::newRow("no bars") << 15.0 << 0 << 0.0;
        QTest::newRow("a count below 0") << 15.0 << -2 << 0.0;
    }

    void theSpectrumsBars()
    {
        QFETCH(double, width);
        QFETCH(int, count);
        QFETCH(double, barWidth);
        QCOMPARE(MediaSpectrum::barWidth(width, count), barWidth);
        QCOMPARE(MediaSpectrum::barHeights(12, count, true, 5).size(), qsizetype(std::max(count, 0)));
    }

    // Each bar swings between 28 % and all of the height; paused, or with
    // reduce motion, every bar rests at 28 %.
    void theSpectrumsHeights()
    {
        QCOMPARE(MediaSpectrum::barHeights(12, 4, true, whenFirstBarSine(1)).first(), 12.0);
        QCOMPARE(MediaSpectrum::barHeights(12, 4, true, whenFirstBarSine(-1)).first(), 12 * 0.28);
        const double t = 7.3;
        const QList<double> moving = MediaSpectrum::barHeights(8, 3, true, t);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(moving[i], 8 * (0.28 + 0.72 * (std::sin(1.7 * i + t * (0.6 * i + 4)) + 1) / 2));
        QCOMPARE(MediaSpectrum::barHeights(8, 3, false, t), QList<double>(3, 8 * 0.28));

        Testing::QmlRenderHarness harness;
        QVERIFY2(harness.loadSource("import QtQuick\nimport Tessaline.Media\n"
                                    "MediaSpectrum { width: 15; height: 12; barCount: 4; isPlaying: true; color: 'white' }"),
                 qPrintable(harness.errors()));
        auto *spectrum = qobject_cast<MediaSpectrum *>(harness.rootObject());
        QVERIFY(spectrum);
        spectrum->setReduceMotion(false);
        QVERIFY(spectrum->animating());
        spectrum->setReduceMotion(true);
        QVERIFY(!spectrum->animating());
        QCOMPARE(spectrum->heights(), QList<double>(4, 12 * 0.28));
        spectrum->setReduceMotion(false);
        spectrum->setPlaying(false);
        QVERIFY(!spectrum->animating());
        QCOMPARE(spectrum->heights(), QList<double>(4, 12 * 0.28));
        // Resting bars, centred: 2.25 wide, 2 apart, 3.36 high.
        const QImage picture = spectrum->renderImage(4);
        QCOMPARE(picture.pixelColor(4, 24).alpha(), 255);  // inside the first bar
        QCOMPARE(picture.pixelColor(4, 4).alpha(), 0);     // above it
        QCOMPARE(picture.pixelColor(11, 24).alpha(), 0);   // between the first two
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
        auto *bar = root->findChild<LevelBar *>(QStringLiteral("systemHUDBar"));
        QVERIFY(bar);
        QTRY_COMPARE(bar->shownLevel(), 0.5);

        // From 0.5 to 0.7: the symbol is swapped (the old one leaving) while
        // the bar springs to its new width.
        bar->setReduceMotion(false);
        monitor.setReading(SystemHUDMonitor::Reading{SystemHUDMonitor::Kind::volume, 0.7, false});
        QCOMPARE(textOf(root, "systemHUDSymbol"), Symbols::glyph(QStringLiteral("speaker.wave.3.fill")));
        auto *leaving = root->findChild<QQuickItem *>(QStringLiteral("systemHUDLeavingSymbol"));
        QVERIFY(leaving);
        QCOMPARE(leaving->property("text").toString(), Symbols::glyph(QStringLiteral("speaker.wave.2.fill")));
        // It springs rather than jumps (a frame may already have passed).
        QVERIFY(bar->shownLevel() < 0.55);
        QTRY_VERIFY(bar->shownLevel() > 0.55 && bar->shownLevel() < 0.7);
        QTRY_COMPARE(bar->shownLevel(), 0.7);
        // The two fades end on frames of their own.
        QTRY_COMPARE(leaving->opacity(), 0.0);
        QTRY_COMPARE(root->findChild<QQuickItem *>(QStringLiteral("systemHUDSymbol"))->opacity(), 1.0);

        monitor.setReading(SystemHUDMonitor::Reading{SystemHUDMonitor::Kind::volume, 0, true});
        QTRY_COMPARE(textOf(root, "systemHUDSymbol"), Symbols::glyph(QStringLiteral("speaker.slash.fill")));
        // A muted reading: the bar's fill is the round dot at its start.
        QTRY_COMPARE(bar->shownLevel(), 0.0);
        const QImage dot = bar->renderImage(1);
        const double margin = -bar->paintRect().left();
        QCOMPARE(dot.pixelColor(int(margin + 3), int(margin + 3)), QColor(Qt::white));
        QCOMPARE(LevelBar::fillWidth(0, 200, 7), 7.0);
        QCOMPARE(LevelBar::fillWidth(1.5, 200, 7), 200.0);
        QCOMPARE(LevelBar::fillWidth(-1, 200, 7), 7.0);
        QCOMPARE(LevelBar::fillWidth(0.5, 200, 7), 100.0);
    }
};

QTEST_MAIN(MediaViewsTest)
#include "MediaViewsTest.moc"
