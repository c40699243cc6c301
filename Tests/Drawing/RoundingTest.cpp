// The drawings' one rounding rule and their one way to an integer.
#include "Drawing/Rounding.h"

#include <QTest>

#include <limits>

using namespace Tessaline;

class RoundingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundsHalvesAwayFromZero_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("rounded");
        QTest::newRow("2.5") << 2.5 << 3.0;
        QTest::newRow("-2.5") << -2.5 << -3.0;
        QTest::newRow("-0.5") << -0.5 << -1.0;
        QTest::newRow("0.5") << 0.5 << 1.0;
        QTest::newRow("-1.5") << -1.5 << -2.0;
        QTest::newRow("40.5 (the web's 30 nodes × 1.35)") << 40.5 << 41.0;
        QTest::newRow("just below a half") << 0.49999999999999994 << 0.0;
        QTest::newRow("-2.4") << -2.4 << -2.0;
        QTest::newRow("-2.6") << -2.6 << -3.0;
    }

    void roundsHalvesAwayFromZero()
    {
        QFETCH(double, x);
        QFETCH(double, rounded);
        QCOMPARE(roundHalfAway(x), rounded);
    }

    void convertsToIntegersWithoutOverflow_data()
    {
        using Limits = std::numeric_limits<std::int64_t>;
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("integer");
        QTest::newRow("truncates toward zero") << 7.9 << qint64(7);
        QTest::newRow("negative truncates toward zero") << -7.9 << qint64(-7);
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << qint64(Limits::max());
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << qint64(Limits::min());
        QTest::newRow("2^63") << 9223372036854775808.0 << qint64(Limits::max());
        QTest::newRow("1e300") << 1e300 << qint64(Limits::max());
        QTest::newRow("-1e300") << -1e300 << qint64(Limits::min());
        QTest::newRow("the largest double below 2^63") << 9223372036854774784.0 << qint64(9223372036854774784LL);
    }

    void convertsToIntegersWithoutOverflow()
    {
        QFETCH(double, x);
        QFETCH(qint64, integer);
        QCOMPARE(qint64(saturatingInt64(x)), integer);
    }
};

QTEST_GUILESS_MAIN(RoundingTest)
#include "RoundingTest.moc"
