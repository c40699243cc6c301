// The capture's aspect check, the acceptance of accessibility frames and
// the clamp of normalised rectangles.
#include "Tessaline/Features/ScreenAwareness/ScreenCoordinateSpace.h"
#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"

#include <QtTest>

#include <limits>

using namespace Tessaline;

class ScreenCoordinateSpaceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aspect_data()
    {
        QTest::addColumn<QRectF>("display");
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<bool>("matches");
        QTest::newRow("twice the size") << QRectF(0, 0, 1512, 982) << QSizeF(3024, 1964) << true;
        QTest::newRow("3.9 % off") << QRectF(0, 0, 1512, 982) << QSizeF(1512, 945) << false;
        QTest::newRow("scaled and rounded") << QRectF(0, 0, 1512, 982) << QSizeF(1200, 779) << true;
        QTest::newRow("zero-wide display") << QRectF(0, 0, 0, 982) << QSizeF(1200, 779) << false;
        QTest::newRow("zero-high picture") << QRectF(0, 0, 1512, 982) << QSizeF(1200, 0) << false;
        QTest::newRow("infinite picture")
            << QRectF(0, 0, 1512, 982) << QSizeF(std::numeric_limits<double>::infinity(), 779) << false;
    }
    void aspect()
    {
        QFETCH(QRectF, display);
        QFETCH(QSizeF, picture);
        QFETCH(bool, matches);
        QCOMPARE(ScreenCoordinateSpace{display}.matchesCaptureAspect(picture, 0.01), matches);
    }

    void frames_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QPointF>("probe");
        QTest::addColumn<QRectF>("estimate");
        QTest::addColumn<QRectF>("accepted");
        const QRectF small(500, 500, 40, 20);
        QTest::newRow("a button at its estimate") << QRectF(495, 495, 50, 30) << QPointF(520, 510) << small
                                                  << QRectF(495, 495, 50, 30);
        QTest::newRow("one point wide") << QRectF(500, 500, 1, 30) << QPointF(500, 510) << small << QRectF();
        QTest::newRow("probe missed by more than a point")
            << QRectF(500, 500, 50, 30) << QPointF(552, 510) << small << QRectF();
        QTest::newRow("probe missed by a point") << QRectF(500, 500, 50, 30) << QPointF(551, 510) << small
                                                 << QRectF(500, 500, 50, 30);
        QTest::newRow("3 % off the edge") << QRectF(-3, 500, 100, 30) << QPointF(20, 510) << QRectF(0, 500, 40, 20)
                                          << QRectF();
        QTest::newRow("1 % off the edge, clipped") << QRectF(-1, 500, 100, 30) << QPointF(20, 510)
                                                   << QRectF(0, 500, 40, 20) << QRectF(0, 500, 99, 30);
        QTest::newRow("420 wide for a small estimate")
            << QRectF(310, 495, 420, 30) << QPointF(520, 510) << small << QRectF(310, 495, 420, 30);
        QTest::newRow("421 wide for a small estimate") << QRectF(310, 495, 421, 30) << QPointF(520, 510) << small
                                                       << QRectF();
        QTest::newRow("180 high for a small estimate")
            << QRectF(495, 420, 50, 180) << QPointF(520, 510) << small << QRectF(495, 420, 50, 180);
        QTest::newRow("800 by 240 for a larger estimate")
            << QRectF(150, 400, 800, 240) << QPointF(520, 510) << QRectF(500, 500, 100, 30)
            << QRectF(150, 400, 800, 240);
        QTest::newRow("more than 12 % of the display")
            << QRectF(0, 0, 900, 540) << QPointF(450, 270) << QRectF(0, 0, 800, 500) << QRectF();
        QTest::newRow("centre 300 from a small estimate")
            << QRectF(795, 495, 50, 30) << QPointF(800, 510) << QRectF(500, 500, 40, 20) << QRectF();
        QTest::newRow("centre 200 from a small estimate")
            << QRectF(695, 495, 50, 30) << QPointF(700, 510) << QRectF(500, 500, 40, 20) << QRectF(695, 495, 50, 30);
        QTest::newRow("an estimate without area") << QRectF(500, 500, 50, 30) << QPointF(520, 510)
                                                  << QRectF(500, 500, 0, 20) << QRectF();
        QTest::newRow("a frame that is not finite")
            << QRectF(std::numeric_limits<double>::quiet_NaN(), 500, 50, 30) << QPointF(520, 510) << small << QRectF();
    }
    void frames()
    {
        QFETCH(QRectF, frame);
        QFETCH(QPointF, probe);
        QFETCH(QRectF, estimate);
        QFETCH(QRectF, accepted);
        const ScreenCoordinateSpace space{QRectF(0, 0, 1920, 1080)};
        QCOMPARE(space.validatedAccessibilityFrame(frame, probe, estimate).value_or(QRectF()), accepted);
    }

    void clamp_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QRectF>("clamped");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("hanging off the left") << QRectF(-0.2, 0.5, 0.5, 0.7) << QRectF(0, 0.5, 0.3, 0.5);
        QTest::newRow("inside") << QRectF(0.1, 0.2, 0.3, 0.4) << QRectF(0.1, 0.2, 0.3, 0.4);
        QTest::newRow("wholly outside") << QRectF(1.5, 0.2, 0.3, 0.4) << QRectF(1, 0.2, 0, 0.4);
        QTest::newRow("NaN") << QRectF(nan, 0.2, 0.3, 0.4) << QRectF();
        QTest::newRow("infinite") << QRectF(0.1, 0.2, inf, 0.4) << QRectF();
    }
    void clamp()
    {
        QFETCH(QRectF, rect);
        QFETCH(QRectF, clamped);
        const QRectF result = ScreenCoordinateSpace::clampedUnitRect(rect);
        QVERIFY2(std::abs(result.x() - clamped.x()) < 1e-12 && std::abs(result.y() - clamped.y()) < 1e-12
                     && std::abs(result.width() - clamped.width()) < 1e-12
                     && std::abs(result.height() - clamped.height()) < 1e-12,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(result.x()).arg(result.y()).arg(result.width()).arg(result.height())));
    }

    void scaledSizes_data()
    {
        QTest::addColumn<QSize>("display");
        QTest::addColumn<int>("maxLongEdge");
        QTest::addColumn<QSize>("scaled");
        QTest::newRow("reading size") << QSize(1512, 982) << 1200 << QSize(1200, 779);
        QTest::newRow("guided size keeps it") << QSize(1512, 982) << 2400 << QSize(1512, 982);
        QTest::newRow("long side equals the limit") << QSize(1200, 800) << 1200 << QSize(1200, 800);
        QTest::newRow("a side never becomes 0") << QSize(5000, 1) << 1200 << QSize(1200, 1);
        QTest::newRow("portrait") << QSize(1080, 1920) << 1200 << QSize(675, 1200);
        QTest::newRow("empty display") << QSize(0, 0) << 1200 << QSize(0, 0);
    }
    void scaledSizes()
    {
        QFETCH(QSize, display);
        QFETCH(int, maxLongEdge);
        QFETCH(QSize, scaled);
        QCOMPARE(ScreenCaptureService::scaledSize(display.width(), display.height(), maxLongEdge), scaled);
    }

    void targetDisplays()
    {
        std::vector<Platform::DisplayInfo> displays(2);
        displays[0].displayID = 66;
        displays[0].geometry = QRect(0, 0, 1920, 1080);
        displays[0].isPrimary = true;
        displays[1].displayID = 67;
        displays[1].geometry = QRect(1920, 0, 1280, 1024);
        using Target = ScreenCaptureService::TargetDisplay;
        QCOMPARE(ScreenCaptureService::resolveTargetDisplay(displays, std::nullopt, QPointF(2000, 10)),
                 Target({67, QRectF(1920, 0, 1280, 1024)}));
        QCOMPARE(ScreenCaptureService::resolveTargetDisplay(displays, std::nullopt, QPointF(-50, -50)),
                 Target({66, QRectF(0, 0, 1920, 1080)}));
        QCOMPARE(ScreenCaptureService::resolveTargetDisplay(displays, 66u, QPointF(2000, 10)),
                 Target({66, QRectF(0, 0, 1920, 1080)}));
        // A display that is no longer attached gives nothing, not another one.
        QVERIFY(!ScreenCaptureService::resolveTargetDisplay(displays, 99u, QPointF(10, 10)));
        QVERIFY(!ScreenCaptureService::resolveTargetDisplay({}, std::nullopt, QPointF(10, 10)));
    }
};

QTEST_GUILESS_MAIN(ScreenCoordinateSpaceTest)
#include "ScreenCoordinateSpaceTest.moc"
