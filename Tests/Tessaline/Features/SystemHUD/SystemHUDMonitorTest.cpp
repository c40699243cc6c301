#include "FakeMediaKeys.h"
#include "FakeOutputVolume.h"
#include "ManualClock.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"
#include "Tessaline/Features/SystemHUD/SystemLevels.h"

#include <QTest>

#include <cmath>

using namespace Tessaline;
using namespace std::chrono_literals;
using Key = Platform::SystemMediaKey;
using Reading = SystemHUDMonitor::Reading;
using Kind = SystemHUDMonitor::Kind;

namespace {

struct Rig
{
    Testing::ManualClock clock;
    Testing::FakeOutputVolume output;
    Testing::FakeBacklight backlight;
    Testing::FakeMediaKeys keys;
    SystemHUDMonitor monitor{&clock, &output, &backlight, &keys};
    int shown = 0;
    int hidden = 0;
    bool engage = true;

    Rig()
    {
        monitor.onRequestShow = [this] { ++shown; };
        monitor.onRequestHide = [this] { ++hidden; };
        monitor.canEngage = [this] { return engage; };
    }
    bool tap(int code, bool fine = false)
    {
        const bool down = keys.press(Key{code, true, fine});
        keys.press(Key{code, false, fine});
        return down;
    }
};

} // namespace

class SystemHUDMonitorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void steps_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("fine");
        QTest::addColumn<double>("expected");
        QTest::newRow("0.5 up") << 0.5 << 1 << false << 0.5625;
        QTest::newRow("0.5 up fine") << 0.5 << 1 << true << 0.515625;
        QTest::newRow("0.53 up snaps") << 0.53 << 1 << false << 0.5625;
        QTest::newRow("0.3 up") << 0.3 << 1 << false << 0.375;
        QTest::newRow("1 up") << 1.0 << 1 << false << 1.0;
        QTest::newRow("0.0625 down") << 0.0625 << -1 << false << 0.0;
        QTest::newRow("0 down") << 0.0 << -1 << false << 0.0;
        QTest::newRow("not a number") << std::nan("") << 1 << false << 0.0625;
    }
    void steps()
    {
        QFETCH(double, level);
        QFETCH(int, direction);
        QFETCH(bool, fine);
        QFETCH(double, expected);
        QCOMPARE(SystemLevels::stepped(level, direction, fine), expected);
    }

    void readingTheVolume()
    {
        Testing::FakeOutputVolume output;
        // Channels only: their mean.
        output.level.reset();
        output.channels = {0.2, 0.6};
        QCOMPARE(SystemLevels::readVolume(&output), std::optional(SystemLevels::Volume{0.4, false}));
        // A main element: the channels are ignored.
        output.level = 0.5;
        output.channels = {0.1, 0.9};
        QCOMPARE(SystemLevels::readVolume(&output), std::optional(SystemLevels::Volume{0.5, false}));
        // No volume at all: (0, muted) when muted, else nothing.
        output.level.reset();
        output.channels = {};
        output.mute = true;
        QCOMPARE(SystemLevels::readVolume(&output), std::optional(SystemLevels::Volume{0, true}));
        output.mute = false;
        QCOMPARE(SystemLevels::readVolume(&output), std::nullopt);
        output.present = false;
        QCOMPARE(SystemLevels::readVolume(&output), std::nullopt);
        QCOMPARE(SystemLevels::readVolume(nullptr), std::nullopt);

        // A refused main write falls back to both channels, both tried.
        Testing::FakeOutputVolume channels;
        channels.mainWrites = false;
        channels.channels = {0.1, 0.1};
        channels.channelWrites = {true, false};
        QVERIFY(SystemLevels::setVolume(channels, 0.7));
        QCOMPARE(channels.channelWritten, (QList<int>{1, 2}));
    }

    void readingTheBrightness()
    {
        Testing::FakeBacklight backlight;
        backlight.level = 1.3;
        QCOMPARE(SystemLevels::readBrightness(&backlight), std::optional(1.0));
        backlight.level = -0.2;
        QCOMPARE(SystemLevels::readBrightness(&backlight), std::optional(0.0));
        backlight.level = std::nan("");
        QCOMPARE(SystemLevels::readBrightness(&backlight), std::nullopt);
        backlight.level.reset();
        QCOMPARE(SystemLevels::readBrightness(&backlight), std::nullopt);
        QCOMPARE(SystemLevels::readBrightness(nullptr), std::nullopt);
    }

    void symbols_data()
    {
        QTest::addColumn<Reading>("reading");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("0.001") << Reading{Kind::volume, 0.001, false} << QStringLiteral("speaker.slash.fill");
        QTest::newRow("0.0011") << Reading{Kind::volume, 0.0011, false} << QStringLiteral("speaker.wave.1.fill");
        QTest::newRow("0.34") << Reading{Kind::volume, 0.34, false} << QStringLiteral("speaker.wave.2.fill");
        QTest::newRow("0.67") << Reading{Kind::volume, 0.67, false} << QStringLiteral("speaker.wave.3.fill");
        QTest::newRow("muted") << Reading{Kind::volume, 0.8, true} << QStringLiteral("speaker.slash.fill");
        QTest::newRow("brightness") << Reading{Kind::brightness, 0, false} << QStringLiteral("sun.max.fill");
    }
    void symbols()
    {
        QFETCH(Reading, reading);
        QFETCH(QString, symbol);
        QCOMPARE(SystemHUDMonitor::symbolName(reading), symbol);
    }

    void tapModeStepsAndSwallows()
    {
        Rig rig;
        rig.output.level = 0.5;
        rig.monitor.start();
        QVERIFY(rig.monitor.isTapMode());
        QVERIFY(rig.tap(0));
        QCOMPARE(rig.output.level, std::optional(0.5625));
        QCOMPARE(rig.monitor.reading(), std::optional(Reading{Kind::volume, 0.5625, false}));
        QCOMPARE(rig.shown, 1);
        QVERIFY(rig.tap(0, true));
        QCOMPARE(rig.output.level, std::optional(0.578125));
        QCOMPARE(rig.shown, 1);

        // Down to 0 mutes; a step while muted unmutes.
        rig.output.level = 0.0625;
        QVERIFY(rig.tap(1));
        QCOMPARE(rig.output.mute, std::optional(true));
        QCOMPARE(rig.monitor.reading(), std::optional(Reading{Kind::volume, 0, true}));
        rig.output.level = 0.3;
        QVERIFY(rig.tap(0));
        QCOMPARE(rig.output.level, std::optional(0.375));
        QCOMPARE(rig.output.mute, std::optional(false));
        // The mute key toggles.
        QVERIFY(rig.tap(7));
        QCOMPARE(rig.output.mute, std::optional(true));
        QCOMPARE(rig.monitor.level(), 0.0);
        QVERIFY(rig.tap(7));
        QCOMPARE(rig.output.mute, std::optional(false));

        // Brightness, at the top stays at the top.
        rig.backlight.level = 1.0;
        QVERIFY(rig.tap(2));
        QCOMPARE(rig.backlight.written.last(), 1.0);
        QCOMPARE(rig.monitor.reading(), std::optional(Reading{Kind::brightness, 1.0, false}));
        rig.backlight.accepts = false;
        QVERIFY(!rig.tap(3));

        // Other keys always pass.
        for (const int code : {4, 5, 6, 8, 20})
            QVERIFY(!rig.tap(code));

        // The display goes 1.2 s after the last handled key.
        rig.clock.advance(1100ms);
        QVERIFY(rig.tap(0));
        rig.clock.advance(1100ms);
        QVERIFY(rig.monitor.hasReading());
        rig.clock.advance(100ms);
        QVERIFY(!rig.monitor.hasReading());
        QCOMPARE(rig.hidden, 1);
    }

    void keyUpsFollowTheirKeyDowns()
    {
        Rig rig;
        rig.monitor.start();
        rig.engage = false;
        // Not allowed to engage: the press and its release pass.
        QVERIFY(!rig.keys.press(Key{0, true, false}));
        QVERIFY(!rig.keys.press(Key{0, false, false}));
        QVERIFY(!rig.monitor.hasReading());
        rig.engage = true;
        QVERIFY(rig.keys.press(Key{0, true, false}));
        rig.clock.advance(2s); // the display closed meanwhile
        QVERIFY(!rig.monitor.hasReading());
        QVERIFY(rig.keys.press(Key{0, false, false}));
        // Without canEngage at all nothing is taken.
        rig.monitor.canEngage = nullptr;
        QVERIFY(!rig.keys.press(Key{1, true, false}));
    }

    void disabledKindsPass()
    {
        Rig rig;
        rig.monitor.volumeEnabled = false;
        rig.monitor.start();
        QVERIFY(!rig.tap(0));
        QVERIFY(!rig.tap(7));
        QCOMPARE(rig.output.written.size(), 0);
        QVERIFY(!rig.monitor.hasReading());
        QVERIFY(rig.tap(2));
    }

    void withoutABacklightBrightnessPasses()
    {
        Testing::ManualClock clock;
        Testing::FakeOutputVolume output;
        Testing::FakeMediaKeys keys;
        SystemHUDMonitor monitor(&clock, &output, nullptr, &keys);
        monitor.canEngage = [] { return true; };
        monitor.start();
        QVERIFY(!keys.press(Key{2, true, false}));
        // Watching, a brightness key shows the neutral half.
        monitor.stop();
        keys.free = false;
        monitor.start();
        QVERIFY(monitor.isObserving());
        keys.press(Key{2, true, false});
        QCOMPARE(monitor.reading(), std::optional(Reading{Kind::brightness, 0.5, false}));
    }

    void observerModeShowsAndUpgrades()
    {
        Rig rig;
        rig.keys.free = false;
        rig.monitor.start();
        QVERIFY(rig.monitor.isObserving());
        QVERIFY(!rig.monitor.isTapMode());
        rig.output.level = 0.25;
        QVERIFY(!rig.tap(0)); // the desktop handles it
        QCOMPARE(rig.output.written.size(), 0);
        QCOMPARE(rig.monitor.reading(), std::optional(Reading{Kind::volume, 0.25, false}));
        QCOMPARE(rig.shown, 1);
        // The level the desktop set shows after the second read.
        rig.output.level = 0.3;
        rig.clock.advance(60ms);
        QCOMPARE(rig.monitor.level(), 0.3);

        // The keys come free: tap mode within 3 s.
        rig.keys.free = true;
        rig.clock.advance(3s);
        QVERIFY(rig.monitor.isTapMode());
        QVERIFY(!rig.monitor.isObserving());
        QVERIFY(!rig.keys.watching);
    }

    void stopHidesOnce()
    {
        Rig rig;
        rig.monitor.start();
        QVERIFY(rig.tap(0));
        rig.monitor.stop();
        QVERIFY(!rig.monitor.hasReading());
        QVERIFY(!rig.keys.isTaken());
        QCOMPARE(rig.hidden, 1);
        rig.monitor.stop();
        QCOMPARE(rig.hidden, 1);
        rig.clock.advance(2s);
        QCOMPARE(rig.hidden, 1);
    }
};

QTEST_GUILESS_MAIN(SystemHUDMonitorTest)
#include "SystemHUDMonitorTest.moc"
