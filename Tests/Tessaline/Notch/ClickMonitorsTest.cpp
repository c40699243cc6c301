#include "FakeGlobalInput.h"
#include "Tessaline/Notch/NotchGeometry.h"
#include "Tessaline/Notch/OutsideClickMonitor.h"
#include "Tessaline/Notch/TopEdgeClickMonitor.h"

#include <QTest>

using namespace Tessaline;
using Platform::MouseButton;

namespace {
// A 1512 × 982 laptop screen at the origin: its centre is at x = 756.
const QRectF laptop(0, 0, 1512, 982);
} // namespace

class ClickMonitorsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void topEdgeBandAroundTheHousing_data()
    {
        QTest::addColumn<QPointF>("location");
        QTest::addColumn<QRectF>("screen");
        QTest::addColumn<qreal>("visibleWidth");
        QTest::addColumn<bool>("accepted");
        // A closed notch 185 wide: the band is 250 / 2 + 22 = 147 either side.
        QTest::newRow("147 right of centre") << QPointF(756 + 147, 0) << laptop << 0.0 << true;
        QTest::newRow("147 left of centre") << QPointF(756 - 147, 0.5) << laptop << 0.0 << true;
        QTest::newRow("148 right of centre") << QPointF(756 + 148, 0) << laptop << 0.0 << false;
        QTest::newRow("visible width 400: 222") << QPointF(756 + 222, 0) << laptop << 400.0 << true;
        QTest::newRow("visible width 400: 223") << QPointF(756 + 223, 0) << laptop << 400.0 << false;
        QTest::newRow("one point below the top row") << QPointF(756, 1) << laptop << 0.0 << false;
        QTest::newRow("the screen's right edge") << QPointF(1512, 0) << laptop << 3000.0 << false;
        QTest::newRow("just inside the right edge") << QPointF(1511.5, 0) << laptop << 3000.0 << true;
        const QRectF above(0, -1080, 1920, 1080);
        QTest::newRow("screen above: its own top row") << QPointF(960, -1080) << above << 0.0 << true;
        QTest::newRow("screen above: the primary's top row") << QPointF(960, 0) << above << 0.0 << false;
        const QRectF beside(1920, 0, 1512, 982);
        QTest::newRow("screen beside: its centre") << QPointF(2676, 0) << beside << 0.0 << true;
        QTest::newRow("screen beside: the primary's centre") << QPointF(756, 0) << beside << 0.0 << false;
    }

    void topEdgeBandAroundTheHousing()
    {
        QFETCH(QPointF, location);
        QFETCH(QRectF, screen);
        QFETCH(qreal, visibleWidth);
        QFETCH(bool, accepted);
        const qreal half = NotchGeometry::topEdgeHalfWidth(visibleWidth, 185);
        QCOMPARE(NotchGeometry::isTopEdgeClick(location, screen, half), accepted);
    }

    void clicksByTheNotchDoNotCloseIt_data()
    {
        QTest::addColumn<QPointF>("location");
        QTest::addColumn<QSizeF>("drawn");
        QTest::addColumn<bool>("ignored");
        // The panel on the laptop screen spans x 176 … 1336; an open notch
        // 460 × 200 spans x 526 … 986, y 0 … 200.
        const QSizeF open(460, 200);
        QTest::newRow("on the open notch") << QPointF(700, 150) << open << true;
        QTest::newRow("8 right of it") << QPointF(986 + 7.5, 100) << open << true;
        QTest::newRow("8 below it") << QPointF(600, 207.5) << open << true;
        QTest::newRow("9 below it") << QPointF(600, 209) << open << false;
        QTest::newRow("far away") << QPointF(100, 600) << open << false;
        QTest::newRow("top two points near the housing") << QPointF(756 + 147, 2) << QSizeF() << true;
        QTest::newRow("top two points, outside the band") << QPointF(756 + 148, 1) << QSizeF() << false;
        QTest::newRow("third point from the top") << QPointF(756, 3) << QSizeF() << false;
        QTest::newRow("no drawn size: the closed notch is not excluded") << QPointF(756, 20) << QSizeF() << false;
    }

    void clicksByTheNotchDoNotCloseIt()
    {
        QFETCH(QPointF, location);
        QFETCH(QSizeF, drawn);
        QFETCH(bool, ignored);
        const QRectF panel(NotchGeometry::panelOrigin(laptop), NotchGeometry::panelSize);
        QCOMPARE(panel, QRectF(176, 0, 1160, 680));
        const qreal half = NotchGeometry::topEdgeHalfWidth(0, 185);
        QCOMPARE(NotchGeometry::isByTheNotch(location, panel, drawn, laptop, half), ignored);
        // Without a panel and a screen nothing is excluded.
        QVERIFY(!NotchGeometry::isByTheNotch(location, std::nullopt, drawn, std::nullopt, half));
    }

    void topEdgeMonitorWatchesLeftClicksWhileStarted()
    {
        Testing::FakeGlobalInput input;
        input.available = false;
        TopEdgeClickMonitor monitor(input);
        QList<QPointF> asked;
        int opened = 0;
        monitor.shouldHandle = [&](QPointF at) {
            asked << at;
            return at.y() == 0;
        };
        monitor.onTopEdgeClick = [&] { ++opened; };

        // No global input: nothing starts, and a later start tries again.
        monitor.start();
        QVERIFY(!monitor.isWatching());
        input.available = true;
        monitor.start();
        monitor.start();
        QVERIFY(monitor.isWatching());

        input.press({800, 0});
        input.press({800, 5});
        input.press({800, 0}, MouseButton::right);
        // Judged where the click happened, wherever the pointer went since.
        input.press({800, 0}, MouseButton::left, false, QPointF(300, 400));
        QCOMPARE(asked, (QList<QPointF>{{800, 0}, {800, 5}, {800, 0}}));
        QCOMPARE(opened, 2);

        monitor.stop();
        input.press({800, 0});
        QCOMPARE(opened, 2);
        QVERIFY(!monitor.isWatching());
    }

    void outsideMonitorReportsPressesThatGoElsewhere()
    {
        Testing::FakeGlobalInput input;
        OutsideClickMonitor monitor(input);
        int outside = 0;
        monitor.onClickOutside = [&] { ++outside; };
        monitor.start();
        monitor.start();

        // Without an exclusion test every press elsewhere counts, any button.
        input.press({10, 10});
        input.press({10, 10}, MouseButton::right);
        input.press({10, 10}, MouseButton::other);
        QCOMPARE(outside, 3);
        // Presses on the application's own windows are not outside.
        input.press({10, 10}, MouseButton::left, true);
        QCOMPARE(outside, 3);

        monitor.shouldIgnore = [](QPointF at) { return at.x() < 100; };
        input.press({10, 10});
        input.press({500, 10});
        QCOMPARE(outside, 4);
        // Judged by where the pointer is as the press is read.
        input.press({10, 10}, MouseButton::left, false, QPointF(500, 10));
        input.press({500, 10}, MouseButton::left, false, QPointF(10, 10));
        QCOMPARE(outside, 5);
    }
};

QTEST_GUILESS_MAIN(ClickMonitorsTest)
#include "ClickMonitorsTest.moc"
