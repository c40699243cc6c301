#include "Tessaline/Speech/AdaptiveSpeechActivity.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Tessaline;

namespace {

AdaptiveSpeechActivity withHistory(double level, std::size_t count)
{
    AdaptiveSpeechActivity activity;
    for (std::size_t i = 0; i < count; ++i)
        activity.observe(level);
    return activity;
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

class AdaptiveSpeechActivityTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nothingCountsBeforeTwentyFiveLevels()
    {
        AdaptiveSpeechActivity activity;
        for (int call = 1; call <= 25; ++call)
            QVERIFY(!activity.observe(call <= 20 ? -50 : -10));
        // Calls 26 and 27 start the run, 28 is the first that can hear voice.
        QVERIFY(!activity.observe(-10));
        QVERIFY(!activity.observe(-10));
        QVERIFY(activity.observe(-10));
        QVERIFY(activity.observe(-10));
        QCOMPARE(activity.consecutive, 4);
        QVERIFY(!activity.observe(-50));
        QCOMPARE(activity.consecutive, 0);
    }

    // With a steady background the floor is that level; a level qualifies
    // only strictly above both the absolute minimum and floor + 9.
    void boundaries_data()
    {
        QTest::addColumn<double>("background");
        QTest::addColumn<double>("level");
        QTest::addColumn<bool>("qualifies");
        QTest::newRow("10 above a -50 floor") << -50.0 << -40.0 << true;
        QTest::newRow("exactly floor + 9") << -50.0 << -41.0 << false;
        QTest::newRow("5 above") << -50.0 << -45.0 << false;
        QTest::newRow("11 above a -60 floor, not above -48") << -60.0 << -49.0 << false;
        QTest::newRow("exactly -48") << -60.0 << -48.0 << false;
        QTest::newRow("above -48") << -60.0 << -47.0 << true;
    }
    void boundaries()
    {
        QFETCH(double, background);
        QFETCH(double, level);
        QFETCH(bool, qualifies);
        AdaptiveSpeechActivity activity = withHistory(background, 150);
        activity.consecutive = 2;
        QCOMPARE(activity.observe(level), qualifies);
        QCOMPARE(activity.consecutive, qualifies ? 3 : 0);
    }

    // The floor is the 20th percentile of the history.
    void noiseFloor_data()
    {
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<double>("floor");
        QList<double> rising;
        for (int i = 0; i < 25; ++i)
            rising << -50.0 + i;
        QTest::newRow("the sixth smallest of 25") << rising << -45.0;
        QTest::newRow("one value") << QList<double>{-30} << -30.0;
        QList<double> withNan = rising;
        withNan[3] = notANumber;
        withNan[7] = notANumber;
        QTest::newRow("not-a-number sorts last") << withNan << -44.0;
        QList<double> withInfinities = rising;
        withInfinities[0] = -infinity;
        withInfinities[24] = infinity;
        QTest::newRow("infinities at the ends") << withInfinities << -45.0;
        QTest::newRow("all not-a-number") << QList<double>(30, notANumber) << notANumber;
    }
    void noiseFloor()
    {
        QFETCH(QList<double>, levels);
        QFETCH(double, floor);
        const double found = AdaptiveSpeechActivity::noiseFloor({levels.begin(), levels.end()});
        if (std::isnan(floor))
            QVERIFY(std::isnan(found));
        else
            QCOMPARE(found, floor);
    }

    // A level that is not finite is never judged and leaves the run as it
    // was, yet it joins the history; the floor stays defined afterwards.
    void nonFiniteLevels_data()
    {
        QTest::addColumn<double>("level");
        QTest::newRow("NaN") << notANumber;
        QTest::newRow("+infinity") << infinity;
        QTest::newRow("-infinity") << -infinity;
    }
    void nonFiniteLevels()
    {
        QFETCH(double, level);
        AdaptiveSpeechActivity activity = withHistory(-50, 30);
        QVERIFY(!activity.observe(-10));
        QVERIFY(!activity.observe(-10));
        QVERIFY(!activity.observe(level));
        QCOMPARE(activity.consecutive, 2);
        QCOMPARE(activity.history.size(), std::size_t(33));
        QVERIFY(activity.observe(-10));
    }

    void historyKeepsTheLast150()
    {
        AdaptiveSpeechActivity activity;
        for (int i = 0; i < 151; ++i)
            activity.observe(-50.0 - i);
        QCOMPARE(activity.history.size(), std::size_t(150));
        QCOMPARE(activity.history.front(), -51.0);
        QCOMPARE(activity.history.back(), -200.0);
    }
};

QTEST_GUILESS_MAIN(AdaptiveSpeechActivityTest)
#include "AdaptiveSpeechActivityTest.moc"
