// The guide panel: where it stands beside the desktop's settings window,
// and how it follows that window, re-labels, closes and goes away once its
// permission is granted. The desktop is faked; time is a manual clock.
#include "FakeDesktopWindows.h"
#include "FakeDisplayProbe.h"
#include "FakePrivacyAccess.h"
#include "ManualClock.h"
#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"

#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <thread>

Q_IMPORT_QML_PLUGIN(Tessaline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;
using Kind = Platform::PrivacyAccess::Kind;
using Status = Platform::PrivacyAccess::Status;
using PermissionHelperLayout::Placement;

Q_DECLARE_METATYPE(std::optional<QRectF>)

namespace {

struct Fixture
{
    ManualClock clock;
    FakePrivacyAccess privacy;
    FakePrivacyPanes panes;
    FakeDesktopWindows windows;
    FakeDisplayProbe displays;
    PermissionSetupHelper helper{{clock, privacy, panes, windows, displays}};

    Fixture() { displays.screens = {FakeDisplayProbe::notchedLaptopScreen()}; }
};

// A visible frame of 1512 × 958 below a 24-point top panel.
const QRectF visible(0, 24, 1512, 958);

} // namespace

class PermissionSetupHelperTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<std::optional<QRectF>>("settings");
        QTest::addColumn<QRectF>("visibleFrame");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<bool>("pointsLeft");

        // Without a window: 14 right of the centre, 60 below the top.
        QTest::newRow("fallback") << std::optional<QRectF>() << visible << QRectF(770, 84, 280, 320) << true;
        QTest::newRow("room on the right")
            << std::optional<QRectF>(QRectF(200, 100, 800, 600)) << visible << QRectF(1014, 150, 280, 320) << true;
        QTest::newRow("at the right edge: the left side")
            << std::optional<QRectF>(QRectF(700, 100, 800, 600)) << visible << QRectF(406, 150, 280, 320) << false;
        QTest::newRow("exactly 294 on the right still fits")
            << std::optional<QRectF>(QRectF(418, 100, 800, 600)) << visible << QRectF(1232, 150, 280, 320) << true;
        // Neither side has 294: the side with more room, clamped into the frame.
        QTest::newRow("neither side, more room right")
            << std::optional<QRectF>(QRectF(100, 100, 1200, 600)) << visible << QRectF(1232, 150, 280, 320) << true;
        QTest::newRow("neither side, more room left")
            << std::optional<QRectF>(QRectF(212, 100, 1200, 600)) << visible << QRectF(0, 150, 280, 320) << false;
        QTest::newRow("equal room: the left")
            << std::optional<QRectF>(QRectF(156, 100, 1200, 600)) << visible << QRectF(0, 150, 280, 320) << false;
        // A window whose top is less than 370 above the frame's bottom: the
        // panel rests on the bottom.
        QTest::newRow("lifted onto the bottom")
            << std::optional<QRectF>(QRectF(200, 700, 600, 300)) << visible << QRectF(814, 662, 280, 320) << true;
        QTest::newRow("kept below the top")
            << std::optional<QRectF>(QRectF(200, -200, 600, 700)) << visible << QRectF(814, 24, 280, 320) << true;
        QTest::newRow("a tiny visible frame")
            << std::optional<QRectF>() << QRectF(10, 20, 200, 150) << QRectF(10, 20, 200, 150) << false;
    }

    void placement()
    {
        QFETCH(std::optional<QRectF>, settings);
        QFETCH(QRectF, visibleFrame);
        QFETCH(QRectF, frame);
        QFETCH(bool, pointsLeft);
        const Placement placed = PermissionHelperLayout::placement(settings, visibleFrame);
        QCOMPARE(placed.frame, frame);
        QCOMPARE(placed.pointsLeft, pointsLeft);
    }

    void theArrowSwingsTowardsTheSettingsWindowAndStandsStillUnderReduceMotion()
    {
        const double quarter = M_PI / 6; // sin(3 t) = 1
        QCOMPARE(PermissionHelperLayout::arrowPhase(quarter, false), 1.0);
        QCOMPARE(PermissionHelperLayout::arrowPhase(quarter, true), 0.0);
        QCOMPARE(PermissionHelperLayout::arrowOpacity(1), 1.0);
        QCOMPARE(PermissionHelperLayout::arrowOpacity(-1), 0.5);
        QCOMPARE(PermissionHelperLayout::arrowOpacity(0), 0.75);
        QCOMPARE(PermissionHelperLayout::arrowOffset(1, true), -6.0);
        QCOMPARE(PermissionHelperLayout::arrowOffset(1, false), 6.0);
        QCOMPARE(PermissionHelperState::arrowSwingMilliseconds(), 2094);
    }

    void aGrantedKindShowsNothing()
    {
        Fixture f;
        f.privacy.statuses.insert(Kind::screenRecording, Status::granted);
        f.helper.openSettings(PermissionSetupKind::screenRecording);
        QVERIFY(f.panes.opened.isEmpty());
        QVERIFY(!f.helper.panel());
        QVERIFY(!f.helper.isTracking());
    }

    void anOfferFromAnotherThreadShowsThePanelFromTheEventLoop()
    {
        Fixture f;
        std::thread caller([&f] { f.helper.offer(PermissionSetupKind::accessibility); });
        caller.join();
        QVERIFY(!f.helper.panel());
        QTRY_VERIFY(f.helper.isPanelVisible());
        QCOMPARE(f.panes.anchors(), QStringList{"Privacy_Accessibility"});
        QCOMPARE(f.helper.state()->permission(), PermissionSetupKind::accessibility);
        QVERIFY(f.helper.state()->offersTurnOn());
        QCOMPARE(f.helper.state()->subtitle(), PermissionHelperState::accessibilitySubtitle);
        const QQuickView *panel = f.helper.panel();
        QVERIFY(panel->flags().testFlag(Qt::Tool));
        QVERIFY(panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(panel->flags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(f.windows.onAllDesktops, QList<const QWindow *>{panel});
        QCOMPARE(panel->status(), QQuickView::Ready);
    }

    void thePanelFollowsTheSettingsWindowEveryPass()
    {
        Fixture f;
        f.helper.show(PermissionSetupKind::accessibility);
        QCOMPARE(f.helper.panelFrame(), QRectF(770, 84, 280, 320));
        QVERIFY(!f.helper.state()->showsArrow());

        f.windows.settingsWindow = QRectF(200, 100, 800, 600);
        f.clock.advance(seconds(0.74));
        QCOMPARE(f.helper.panelFrame(), QRectF(770, 84, 280, 320));
        f.clock.advance(seconds(0.01));
        QCOMPARE(f.helper.panelFrame(), QRectF(1014, 150, 280, 320));
        QCOMPARE(f.helper.panel()->geometry(), QRect(1014, 150, 280, 320));
        QVERIFY(f.helper.state()->showsArrow());
        QVERIFY(f.helper.state()->pointsLeft());

        // Moved to the right edge: the other side, the arrow turns.
        f.windows.settingsWindow = QRectF(700, 100, 800, 600);
        f.clock.advance(PermissionSetupHelper::trackingInterval);
        QCOMPARE(f.helper.panelFrame(), QRectF(406, 150, 280, 320));
        QVERIFY(!f.helper.state()->pointsLeft());

        // Gone: back to the fallback place, still tracking.
        f.windows.settingsWindow.reset();
        f.clock.advance(PermissionSetupHelper::trackingInterval);
        QCOMPARE(f.helper.panelFrame(), QRectF(770, 84, 280, 320));
        QVERIFY(!f.helper.state()->showsArrow());
        QVERIFY(f.helper.isTracking());
        QVERIFY(f.helper.isPanelVisible());
    }

    void anUnmovedWindowLeavesThePanelAlone()
    {
        Fixture f;
        f.windows.settingsWindow = QRectF(200, 100, 800, 600);
        f.helper.show(PermissionSetupKind::accessibility);
        f.helper.panel()->setGeometry(QRect(5, 5, 280, 320));
        f.clock.advance(PermissionSetupHelper::trackingInterval * 3);
        QCOMPARE(f.helper.panel()->geometry(), QRect(5, 5, 280, 320));
        // One query per pass, and no placement.
        QCOMPARE(f.windows.settingsWindowQueries, 5);
    }

    void thePanelHidesWithinAPassOnceGranted()
    {
        Fixture f;
        f.helper.show(PermissionSetupKind::accessibility);
        f.helper.turnOn();
        QCOMPARE(f.privacy.turnOnCalls, 1);
        QVERIFY(f.helper.isPanelVisible());
        f.clock.advance(PermissionSetupHelper::trackingInterval);
        QVERIFY(!f.helper.isPanelVisible());
        QVERIFY(!f.helper.isTracking());
        QCOMPARE(f.clock.pendingCount(), 0);
    }

    void closingStopsTrackingAndTheSamePanelComesBack()
    {
        Fixture f;
        f.helper.show(PermissionSetupKind::accessibility);
        QQuickView *panel = f.helper.panel();
        f.helper.windowWillClose();
        QVERIFY(!f.helper.isPanelVisible());
        QVERIFY(!f.helper.isTracking());
        const int queries = f.windows.settingsWindowQueries;
        f.clock.advance(seconds(3));
        QCOMPARE(f.windows.settingsWindowQueries, queries);

        f.windows.settingsWindow = QRectF(200, 100, 800, 600);
        f.helper.show(PermissionSetupKind::accessibility);
        QCOMPARE(f.helper.panel(), panel);
        QVERIFY(f.helper.isPanelVisible());
        QVERIFY(f.helper.isTracking());
        QCOMPARE(f.helper.panelFrame(), QRectF(1014, 150, 280, 320));
    }

    void aShowForAnotherKindRelabelsAndWatchesThatKind()
    {
        Fixture f;
        f.privacy.statuses.insert(Kind::screenRecording, Status::notDetermined);
        f.helper.show(PermissionSetupKind::inputMonitoring);
        QCOMPARE(f.helper.state()->subtitle(), PermissionHelperState::x11SessionSubtitle);
        QVERIFY(!f.helper.state()->offersTurnOn());
        f.helper.show(PermissionSetupKind::accessibility);
        QCOMPARE(f.helper.state()->subtitle(), PermissionHelperState::accessibilitySubtitle);
        // Input monitoring's grant no longer hides the panel.
        f.privacy.statuses.insert(Kind::inputMonitoring, Status::granted);
        f.clock.advance(PermissionSetupHelper::trackingInterval);
        QVERIFY(f.helper.isPanelVisible());
        f.helper.dismissIfGranted();
        QVERIFY(f.helper.isPanelVisible());
        f.privacy.statuses.insert(Kind::accessibility, Status::granted);
        f.helper.dismissIfGranted();
        QVERIFY(!f.helper.isPanelVisible());
    }

    void withoutAScreenThePanelKeepsItsFrame()
    {
        Fixture f;
        f.helper.show(PermissionSetupKind::accessibility);
        const QRect frame = f.helper.panel()->geometry();
        f.displays.screens.clear();
        f.windows.settingsWindow = QRectF(200, 100, 800, 600);
        f.clock.advance(PermissionSetupHelper::trackingInterval);
        QCOMPARE(f.helper.panel()->geometry(), frame);
        QVERIFY(f.helper.isTracking());
    }
};

QTEST_MAIN(PermissionSetupHelperTest)
#include "PermissionSetupHelperTest.moc"
