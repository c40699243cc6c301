// The gesture read from the pointer's samples (rests, loops, the moved
// flag, the sample cap) and the trail's point filter, curve and colours,
// with the trail's life on a manual clock.
#include "FakeDesktopWindows.h"
#include "FakeDisplayProbe.h"
#include "ManualClock.h"

#include "Tessaline/Features/ScreenAwareness/PointerTrail.h"

#include <QtTest>

#include <cmath>
#include <numbers>

using namespace Tessaline;

namespace {

constexpr double step = 1.0 / 60;

struct Path
{
    QList<PointerSample> samples;
    double time = 0;

    Path &at(QPointF point)
    {
        samples << PointerSample{point, time};
        time += step;
        return *this;
    }
    Path &rest(QPointF point, double seconds, double jitter = 0)
    {
        for (int i = 0; i * step < seconds; ++i)
            at(point + QPointF(jitter * std::sin(i * 1.7), jitter * std::cos(i * 1.3)));
        return *this;
    }
    Path &line(QPointF from, QPointF to, int count)
    {
        for (int i = 0; i <= count; ++i)
            at(from + (to - from) * (double(i) / count));
        return *this;
    }
    Path &loop(QPointF centre, double radius, int count = 60)
    {
        for (int i = 0; i <= count; ++i) {
            const double angle = 2 * std::numbers::pi * i / count;
            at(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)));
        }
        return *this;
    }
    Path &wait(double seconds)
    {
        time += seconds;
        return *this;
    }
};

} // namespace

class PointerGestureTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stillPress()
    {
        const auto gesture = PointerGesture::analyze(Path().rest({300, 200}, 0.5).samples);
        QVERIFY(gesture);
        QVERIFY(!gesture->moved);
        QCOMPARE(gesture->focus, QPointF(300, 200));
        QVERIFY(!gesture->circled);
        QVERIFY(!PointerGesture::analyze({}));
    }

    void quickStrokeFocusesOnTheLastSample()
    {
        const auto gesture = PointerGesture::analyze(Path().line({100, 100}, {400, 180}, 12).samples);
        QVERIFY(gesture->moved);
        QCOMPARE(gesture->focus, QPointF(400, 180));
        QVERIFY(!gesture->circled);
    }

    void loopThenRest()
    {
        const auto gesture =
            PointerGesture::analyze(Path().loop({500, 400}, 40).rest({540, 400}, 0.5).samples);
        QVERIFY(gesture->moved);
        QVERIFY(gesture->circled);
        QVERIFY(std::abs(gesture->circled->width() - 80) < 1 && std::abs(gesture->circled->height() - 80) < 1);
        QVERIFY(std::abs(gesture->circled->center().x() - 500) < 1);
        QVERIFY(std::abs(gesture->focus.x() - 540) < 1 && std::abs(gesture->focus.y() - 400) < 1);
    }

    void loopsThatDoNotCount_data()
    {
        QTest::addColumn<QList<PointerSample>>("samples");
        QTest::newRow("smaller than 30") << Path().loop({500, 400}, 12).rest({520, 400}, 0.5).samples;
        QTest::newRow("more than two seconds before the rest")
            << Path().loop({500, 400}, 40).wait(2.5).rest({560, 420}, 0.5).samples;
        QTest::newRow("half a loop") << Path().line({0, 0}, {200, 0}, 20).line({200, 0}, {200, 200}, 20).samples;
    }
    void loopsThatDoNotCount()
    {
        QFETCH(QList<PointerSample>, samples);
        QVERIFY(!PointerGesture::analyze(samples)->circled);
    }

    void jitteryRestIsOneDwell()
    {
        const auto gesture =
            PointerGesture::analyze(Path().line({0, 0}, {300, 300}, 10).rest({300, 300}, 0.6, 7).samples);
        QVERIFY(std::abs(gesture->focus.x() - 300) < 3 && std::abs(gesture->focus.y() - 300) < 3);
    }

    void trailPointsKeepTheRecentAndMergeTheClose()
    {
        QList<PointerSample> samples{{{100, 100}, 0.0}, {{110, 100}, 0.5}, {{111, 100}, 0.6}, {{130, 100}, 0.7}};
        // The first is older than 0.55 s; the third replaces the second.
        QCOMPARE(PointerTrailView::trailPoints(samples, 1.0, QPointF(100, 0)),
                 (QList<QPointF>{{11, 100}, {30, 100}}));
    }

    void curveRunsFromTheOldEndToTheCursor()
    {
        const auto curve = PointerTrailView::smoothed({{0, 0}, {20, 0}, {40, 10}});
        QCOMPARE(curve.first().point, QPointF(0, 0));
        QCOMPARE(curve.first().t, 0.0);
        QCOMPARE(curve.last().point, QPointF(40, 10));
        QCOMPARE(curve.last().t, 1.0);
        // Half the segment's length, 10 steps for the first segment.
        QCOMPARE(curve.size(), 1 + 10 + 11);
    }

    void colourRamp_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("alpha");
        QTest::newRow("old end") << 0.0 << 0.525 << 0.0;
        QTest::newRow("middle") << 0.5 << 0.682 << 0.5;
        QTest::newRow("cursor") << 1.0 << 1.0 << 1.0;
        QTest::newRow("a quarter") << 0.25 << 0.6035 << 0.15625;
    }
    void colourRamp()
    {
        QFETCH(double, t);
        QFETCH(double, green);
        QFETCH(double, alpha);
        const QColor color = PointerTrailView::segmentColor(t, 1);
        QCOMPARE(color.redF(), 0.0f);
        QCOMPARE(color.blueF(), 1.0f);
        QVERIFY(std::abs(color.greenF() - green) < 1e-3);
        QVERIFY(std::abs(color.alphaF() - alpha) < 1e-3);
        QVERIFY(std::abs(PointerTrailView::segmentColor(t, 0.5).alphaF() - alpha / 2) < 1e-3);
    }

    void trailRecordsCapsFinishesOnceAndFades()
    {
        Testing::ManualClock clock;
        Testing::FakeDisplayProbe displays;
        displays.screens = {Testing::FakeDisplayProbe::notchedLaptopScreen()};
        Testing::FakeDesktopWindows desktop;
        QPointF pointer(200, 200);
        PointerTrail trail({clock, displays, desktop, [&pointer] { return pointer; }});
        QVERIFY(!trail.finish());

        trail.begin();
        QVERIFY(trail.isRecording());
        QCOMPARE(trail.windows().size(), displays.displays().size());
        // A minute of holding keeps the last 2,700 samples.
        for (int i = 0; i < 3600; ++i) {
            pointer = QPointF(200 + (i % 50), 200);
            clock.advance(PointerTrail::tickInterval);
        }
        QCOMPARE(trail.samples().size(), PointerTrail::sampleLimit);

        QVERIFY(trail.finish());
        QVERIFY(trail.isFading());
        QVERIFY(!trail.finish());
        const qsizetype kept = trail.samples().size();
        clock.advance(seconds(0.2));
        QCOMPARE(trail.samples().size(), kept);
        QVERIFY(!trail.windows().empty());
        QVERIFY(trail.views().front()->fade() > 0.4);
        clock.advance(seconds(0.2));
        QVERIFY(trail.windows().empty());
        QVERIFY(!trail.isFading());
        QVERIFY(!trail.finish());
    }
};

QTEST_MAIN(PointerGestureTest)
#include "PointerGestureTest.moc"
