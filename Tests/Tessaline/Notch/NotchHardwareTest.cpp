#include "FakeDisplayProbe.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Notch/NotchHardware.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline;
using GateDisplay = NotchHardware::Display;
using NotchHardware::Support;
using Platform::DisplayInfo;
using Platform::QtDisplayProbe;
using Facts = QtDisplayProbe::ScreenFacts;

Q_DECLARE_METATYPE(std::vector<Tessaline::NotchHardware::Display>)
Q_DECLARE_METATYPE(Tessaline::NotchMetrics::Display)
Q_DECLARE_METATYPE(std::vector<Tessaline::Platform::QtDisplayProbe::ScreenFacts>)

namespace {

DisplayInfo screen(const char *name, QRect geometry, bool primary, qreal inset = 0)
{
    DisplayInfo info;
    info.name = QString::fromLatin1(name);
    info.geometry = geometry;
    info.availableGeometry = geometry;
    info.isPrimary = primary;
    info.isBuiltIn = inset > 0;
    info.topInset = inset;
    return info;
}

} // namespace

class NotchHardwareTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decidesFromTheScreensBatteryAndSighting_data()
    {
        QTest::addColumn<std::vector<GateDisplay>>("displays");
        QTest::addColumn<bool>("battery");
        QTest::addColumn<bool>("sawNotch");
        QTest::addColumn<Support>("expected");
        const GateDisplay notched{true, 32}, flatBuiltIn{true, 0}, external{false, 0};
        QTest::newRow("built-in without a housing, whatever else")
            << std::vector{flatBuiltIn} << true << true << Support::unsupported;
        QTest::newRow("one notched built-in among several")
            << std::vector{external, notched, external} << false << false << Support::supported;
        QTest::newRow("a flat and a notched built-in") << std::vector{flatBuiltIn, notched} << false << false
                                                       << Support::supported;
        QTest::newRow("lid closed, battery") << std::vector{external} << true << false << Support::supported;
        QTest::newRow("externals, sighting remembered") << std::vector{external, external} << false << true
                                                        << Support::supported;
        QTest::newRow("externals only") << std::vector{external} << false << false << Support::unsupported;
        QTest::newRow("no screens, no battery") << std::vector<GateDisplay>{} << false << false << Support::unsupported;
    }

    void decidesFromTheScreensBatteryAndSighting()
    {
        QFETCH(std::vector<GateDisplay>, displays);
        QFETCH(bool, battery);
        QFETCH(bool, sawNotch);
        QFETCH(Support, expected);
        QCOMPARE(NotchHardware::decide(displays, battery, sawNotch), expected);
    }

    void remembersASightingOnlyWithAHousingOnScreen()
    {
        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        Testing::FakeDisplayProbe probe;

        // A closed laptop on an external display: supported, but nothing was seen.
        probe.screens = {screen("HDMI-1", {0, 0, 1920, 1080}, true)};
        probe.battery = true;
        QCOMPARE(NotchHardware::support(probe, defaults), Support::supported);
        QVERIFY(!defaults.contains(NotchHardware::sawNotchedDisplayKey));

        probe.screens.push_back(Testing::FakeDisplayProbe::notchedLaptopScreen());
        QCOMPARE(NotchHardware::support(probe, defaults), Support::supported);
        QVERIFY(defaults.boolValue(NotchHardware::sawNotchedDisplayKey));

        // The sighting carries a battery-less machine on externals alone.
        probe.screens = {screen("DP-2", {0, 0, 2560, 1440}, true)};
        probe.battery = false;
        QCOMPARE(NotchHardware::support(probe, defaults), Support::supported);
    }

    void closedSizeFollowsTheHousingAndTheTopPanel_data()
    {
        auto display = [](QRectF frame, QRectF visible, qreal inset, std::optional<QRectF> left = std::nullopt,
                          std::optional<QRectF> right = std::nullopt) {
            return NotchMetrics::Display{frame, visible, inset, left, right};
        };
        QTest::addColumn<NotchMetrics::Display>("display");
        QTest::addColumn<QSizeF>("expected");
        const QRectF frame(0, 0, 1512, 982);
        // Menu-bar regions 180 points apart.
        QTest::newRow("both menu-bar regions")
            << display(frame, frame, 32, QRectF(0, 0, 666, 32), QRectF(846, 0, 666, 32))
            << QSizeF(184, 32);
        QTest::newRow("one region only")
            << display(frame, frame, 32, QRectF(0, 0, 666, 32), std::nullopt) << QSizeF(185, 32);
        QTest::newRow("housing inset") << display(frame, QRectF(0, 38, 1512, 944), 38) << QSizeF(185, 38);
        QTest::newRow("no inset, 24-point top panel")
            << display(frame, QRectF(0, 24, 1512, 958), 0) << QSizeF(185, 24);
        QTest::newRow("no inset, no top panel") << display(frame, frame, 0) << QSizeF(185, 32);
        QTest::newRow("screen above the primary, 28-point panel")
            << display(QRectF(0, -1080, 1920, 1080), QRectF(0, -1052, 1920, 1052), 0)
            << QSizeF(185, 28);
    }

    void closedSizeFollowsTheHousingAndTheTopPanel()
    {
        QFETCH(NotchMetrics::Display, display);
        QFETCH(QSizeF, expected);
        QCOMPARE(NotchMetrics::closedSize(display), expected);
    }

    void notchScreenPrefersTheHousingOverThePrimary()
    {
        const DisplayInfo primary = screen("HDMI-1", {0, 0, 1920, 1080}, true);
        const DisplayInfo laptop = screen("eDP-1", {1920, 0, 1512, 982}, false, 32);
        const DisplayInfo side = screen("DP-1", {-1920, 0, 1920, 1080}, false);
        QCOMPARE(NotchHardware::notchScreen({primary, laptop})->name, QStringLiteral("eDP-1"));
        QCOMPARE(NotchHardware::notchScreen({side, primary})->name, QStringLiteral("HDMI-1"));
        QCOMPARE(NotchHardware::notchScreen({side})->name, QStringLiteral("DP-1"));
        QVERIFY(!NotchHardware::notchScreen({}));
    }

    void linuxProbePlacesOneVirtualHousing_data()
    {
        QTest::addColumn<std::vector<Facts>>("screens");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("host");
        QTest::addColumn<qreal>("inset");
        const Facts external{QStringLiteral("HDMI-1"), {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1, true};
        const Facts laptop{QStringLiteral("eDP-1"), {1920, 0, 1512, 982}, {1920, 27, 1512, 955}, 2, false};
        const Facts lvds{QStringLiteral("LVDS1"), {0, 0, 1366, 768}, {0, 0, 1366, 768}, 1, false};
        const Facts side{QStringLiteral("DP-3"), {-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1080}, 1, false};
        QTest::newRow("the laptop panel, as tall as its top panel") << std::vector{external, laptop} << false
                                                                    << QStringLiteral("eDP-1") << 27.0;
        QTest::newRow("an LVDS panel without a top panel") << std::vector{lvds, side} << false
                                                           << QStringLiteral("LVDS1") << 32.0;
        QTest::newRow("without a laptop panel, the primary") << std::vector{side, external} << false
                                                             << QStringLiteral("HDMI-1") << 32.0;
        QTest::newRow("forced away") << std::vector{external, laptop} << true << QStringLiteral("eDP-1") << 0.0;
    }

    void linuxProbePlacesOneVirtualHousing()
    {
        QFETCH(std::vector<Facts>, screens);
        QFETCH(bool, force);
        QFETCH(QString, host);
        QFETCH(qreal, inset);
        const std::vector<DisplayInfo> displays = QtDisplayProbe::describe(screens, force);
        QCOMPARE(displays.size(), screens.size());
        for (const DisplayInfo &d : displays) {
            QCOMPARE(d.isBuiltIn, d.name == host);
            QCOMPARE(d.topInset, d.name == host ? inset : 0.0);
            QVERIFY(!d.auxiliaryTopLeftArea && !d.auxiliaryTopRightArea);
        }
        std::vector<GateDisplay> gate;
        for (const DisplayInfo &d : displays)
            gate.push_back(NotchHardware::display(d));
        // Forcing the housing away is a machine without a notch, whatever else it has.
        QCOMPARE(NotchHardware::decide(gate, true, true), force ? Support::unsupported : Support::supported);
    }

    void batteryMeansOneThatPowersTheMachine()
    {
        QTemporaryDir folder;
        auto supply = [&](const char *name, const char *type, const char *scope) {
            QDir(folder.path()).mkdir(QLatin1String(name));
            QFile typeFile(folder.filePath(QLatin1String(name) + QLatin1String("/type")));
            QVERIFY(typeFile.open(QIODevice::WriteOnly));
            typeFile.write(QByteArray(type) + '\n');
            if (scope) {
                QFile scopeFile(folder.filePath(QLatin1String(name) + QLatin1String("/scope")));
                QVERIFY(scopeFile.open(QIODevice::WriteOnly));
                scopeFile.write(QByteArray(scope) + '\n');
            }
        };
        supply("AC", "Mains", nullptr);
        supply("hidpp_battery_0", "Battery", "Device");
        QVERIFY(!QtDisplayProbe::hasBatteryIn(folder.path()));
        supply("BAT0", "Battery", nullptr);
        QVERIFY(QtDisplayProbe::hasBatteryIn(folder.path()));
        QVERIFY(!QtDisplayProbe::hasBatteryIn(folder.filePath(QStringLiteral("missing"))));
    }
};

QTEST_GUILESS_MAIN(NotchHardwareTest)
#include "NotchHardwareTest.moc"
