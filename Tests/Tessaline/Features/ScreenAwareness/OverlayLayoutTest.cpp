// The overlays' numbers: the marching border's dash phase, the spotlight's
// region frames and pill centres, which regions get a pill, and the glow's
// pulse, which reduce motion stops.
#include "Tessaline/Features/ScreenAwareness/ScreenAwarenessTheme.h"
#include "Tessaline/Features/ScreenAwareness/ScreenGlowController.h"
#include "Tessaline/Features/ScreenAwareness/SpotlightOverlayController.h"

#include <QtTest>

using namespace Tessaline;

class OverlayLayoutTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dashPhase_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<QList<qreal>>("pattern");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<double>("phase");
        const QList<qreal> dashes{9, 5};
        QTest::newRow("start of a cycle") << 0.0 << dashes << false << 0.0;
        QTest::newRow("half a cycle") << 0.325 << dashes << false << -7.0;
        QTest::newRow("a whole number of cycles later") << 0.325 + 0.65 * 1000 << dashes << false << -7.0;
        QTest::newRow("reduce motion stands still") << 0.325 << dashes << true << 0.0;
        QTest::newRow("an empty pattern is solid") << 0.325 << QList<qreal>{} << false << 0.0;
    }
    void dashPhase()
    {
        QFETCH(double, time);
        QFETCH(QList<qreal>, pattern);
        QFETCH(bool, reduceMotion);
        QFETCH(double, phase);
        QVERIFY(std::abs(MarchingRoundedBorder::dashPhase(time, 0.65, pattern, reduceMotion) - phase) < 1e-6);
    }

    void regionFramesAndPills_data()
    {
        QTest::addColumn<QRectF>("normalized");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QPointF>("pill");
        QTest::newRow("in the middle") << QRectF(0.25, 0.25, 0.25, 0.25) << QRectF(474, 264, 492, 282)
                                       << QPointF(720, 238);
        QTest::newRow("at the very top") << QRectF(0.5, 0, 0.1, 0.1) << QRectF(954, -6, 204, 120)
                                         << QPointF(1056, 22);
    }
    void regionFramesAndPills()
    {
        QFETCH(QRectF, normalized);
        QFETCH(QRectF, frame);
        QFETCH(QPointF, pill);
        const QRectF made = SpotlightLayout::regionFrame(normalized, QSizeF(1920, 1080));
        QCOMPARE(made, frame);
        QCOMPARE(SpotlightLayout::pillCenter(made), pill);
    }

    void pills()
    {
        using Region = ScreenHighlight::Region;
        QVERIFY(SpotlightLayout::showsPill(Region{QRectF(), std::nullopt, 2}));
        QVERIFY(SpotlightLayout::showsPill(Region{QRectF(), QStringLiteral("Save"), std::nullopt}));
        QVERIFY(SpotlightLayout::showsPill(Region{QRectF(), QString(), 1}));
        QVERIFY(!SpotlightLayout::showsPill(Region{QRectF(), QString(), std::nullopt}));
        QVERIFY(!SpotlightLayout::showsPill(Region{QRectF(), std::nullopt, std::nullopt}));
    }

    void glowPulsesUnlessReduceMotion()
    {
        ScreenGlowBorderView pulsing(false, nullptr);
        QVERIFY(pulsing.isPulsing());
        ScreenGlowBorderView still(true, nullptr);
        QVERIFY(!still.isPulsing());
        QCOMPARE(still.halo()->opacity(), 1.0);
        // Both outlines follow the view's size.
        still.setSize(QSizeF(800, 600));
        QCOMPARE(still.halo()->size(), QSizeF(800, 600));
        QCOMPARE(still.border()->size(), QSizeF(800, 600));
        QCOMPARE(ScreenGlowLayer::outline(QSizeF(800, 600)).boundingRect(), QRectF(2, 2, 796, 596));
    }
};

QTEST_MAIN(OverlayLayoutTest)
#include "OverlayLayoutTest.moc"
