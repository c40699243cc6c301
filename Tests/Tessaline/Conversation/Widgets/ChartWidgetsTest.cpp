// The chart widgets' models, rule by rule: scales, summaries, change texts,
// entry timing and geometry of the bars; progress; the line chart's domain,
// labels, changes and sweep; month layouts in Sunday- and Monday-first
// calendars; the donut's segments and labels.
#include "ManualClock.h"

#include "Tessaline/Conversation/Widgets/BarWidgets.h"
#include "Tessaline/Conversation/Widgets/CalendarGridWidgets.h"
#include "Tessaline/Conversation/Widgets/ChartWidgets.h"
#include "Tessaline/Conversation/Widgets/PieWidgets.h"
#include "Tessaline/Conversation/Widgets/ProgressWidgets.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace Tessaline;
using namespace std::chrono_literals;

using Doubles = QList<double>;
using Texts = QStringList;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

BarsPayload bars(const Doubles &values, BarsPayload::Summary summary = BarsPayload::Summary::average)
{
    BarsPayload payload;
    payload.title = QStringLiteral("Steps");
    payload.summary = summary;
    for (qsizetype i = 0; i < values.size(); ++i)
        payload.bars << BarsPayload::Bar{QUuid::createUuid(), QStringLiteral("B%1").arg(i), values[i]};
    return payload;
}

ProgressPayload progress(double value, double target)
{
    ProgressPayload payload;
    payload.title = QStringLiteral("Saved");
    payload.value = value;
    payload.target = target;
    payload.accent = ChartAccent::violet;
    return payload;
}

ChartPayload::Series series(const Doubles &values, const QStringList &labels = {})
{
    ChartPayload::Series s;
    s.id = QUuid::createUuid();
    for (qsizetype i = 0; i < values.size(); ++i)
        s.points << ChartPayload::Point{QUuid::createUuid(),
                                        i < labels.size() ? labels[i] : QStringLiteral("L%1").arg(i), values[i]};
    return s;
}

ChartPayload chart(QList<ChartPayload::Series> list)
{
    ChartPayload payload;
    payload.title = QStringLiteral("Trend");
    payload.series = std::move(list);
    return payload;
}

CalendarGridPayload month(qint64 year, qint64 number, QList<CalendarGridPayload::Day> days = {})
{
    CalendarGridPayload payload;
    payload.title = QStringLiteral("Runs");
    payload.year = year;
    payload.month = number;
    payload.days = std::move(days);
    return payload;
}

CalendarGridPayload::Day day(qint64 number, double value = 1, std::optional<QString> label = std::nullopt)
{
    return {QUuid::createUuid(), number, value, std::move(label)};
}

QList<PiePayload::Slice> slices(const Doubles &values)
{
    QList<PiePayload::Slice> list;
    for (qsizetype i = 0; i < values.size(); ++i)
        list << PiePayload::Slice{QUuid::createUuid(), QStringLiteral("S%1").arg(i), values[i]};
    return list;
}

Doubles valuesOf(const QList<PieSegment> &segments)
{
    Doubles list;
    for (const PieSegment &segment : segments)
        list << segment.value;
    return list;
}

Texts labelsOf(const QList<PieSegment> &segments)
{
    Texts list;
    for (const PieSegment &segment : segments)
        list << segment.label;
    return list;
}

const QTimeZone utc = QTimeZone::utc();
const QDateTime inMarch(QDate(2026, 3, 18), QTime(12, 0), QTimeZone::utc());

} // namespace

class ChartWidgetsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Bars.

    void theAxisHasRoundTicks_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<Doubles>("ticks");
        QTest::newRow("3 to 12") << 3.0 << 12.0 << Doubles{14, 12, 10, 8, 6, 4, 2, 0};
        QTest::newRow("0 to 12") << 0.0 << 12.0 << Doubles{14, 12, 10, 8, 6, 4, 2, 0};
        QTest::newRow("-5 to 8") << -5.0 << 8.0 << Doubles{10, 7.5, 5, 2.5, 0, -2.5, -5, -7.5};
        QTest::newRow("120 to 980") << 120.0 << 980.0 << Doubles{1200, 1000, 800, 600, 400, 200, 0};
        QTest::newRow("-40 to -3") << -40.0 << -3.0 << Doubles{0, -10, -20, -30, -40, -50};
        QTest::newRow("4 to 4") << 4.0 << 4.0 << Doubles{5, 4, 3, 2, 1, 0};
        QTest::newRow("0 to 100") << 0.0 << 100.0 << Doubles{120, 100, 80, 60, 40, 20, 0};
        QTest::newRow("all zero") << 0.0 << 0.0 << Doubles{1, 0};
        // An amount that overflowed counts as 0.
        QTest::newRow("infinite amounts") << -infinity << infinity << Doubles{1, 0};
    }
    void theAxisHasRoundTicks()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(Doubles, ticks);
        const BarScale::Scale scale = BarScale::scale(low, high);
        QCOMPARE(scale.ticks, ticks);
        QCOMPARE(scale.upper, ticks.first());
        QCOMPARE(scale.lower, ticks.last());
    }

    void enormousAmountsStillGiveAnAxis()
    {
        const double largest = std::numeric_limits<double>::max();
        const BarScale::Scale scale = BarScale::scale(-largest, largest);
        QVERIFY(scale.ticks.size() >= 4 && scale.ticks.size() <= 8);
        for (double tick : scale.ticks)
            QVERIFY(std::isfinite(tick));
        QVERIFY(scale.lower <= 0 && scale.upper >= 0);
    }

    void summaryWords_data()
    {
        QTest::addColumn<std::optional<QString>>("word");
        QTest::addColumn<BarsPayload::Summary>("summary");
        QTest::newRow("SUM") << std::optional(QStringLiteral("SUM")) << BarsPayload::Summary::total;
        QTest::newRow("Last") << std::optional(QStringLiteral("Last")) << BarsPayload::Summary::latest;
        QTest::newRow("empty") << std::optional(QString()) << BarsPayload::Summary::none;
        QTest::newRow("none") << std::optional(QStringLiteral("None")) << BarsPayload::Summary::none;
        QTest::newRow("avg") << std::optional(QStringLiteral("avg")) << BarsPayload::Summary::average;
        QTest::newRow("mean") << std::optional(QStringLiteral("mean")) << BarsPayload::Summary::average;
        QTest::newRow("no word") << std::optional<QString>() << BarsPayload::Summary::average;
        QTest::newRow("total and a blank") << std::optional(QStringLiteral("total ")) << BarsPayload::Summary::average;
    }
    void summaryWords()
    {
        QFETCH(std::optional<QString>, word);
        QFETCH(BarsPayload::Summary, summary);
        QCOMPARE(BarsPayload::summaryFromWord(word), summary);
        QCOMPARE(BarsPayload::summaryFromRawValue(BarsPayload::rawValue(summary)), std::optional(summary));
    }

    void theHeadlineSummarisesAndCompares_data()
    {
        QTest::addColumn<Doubles>("values");
        QTest::addColumn<BarsPayload::Summary>("summary");
        QTest::addColumn<QString>("figure");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rising");
        QTest::addColumn<bool>("headline");
        const auto average = BarsPayload::Summary::average;
        QTest::newRow("rising") << Doubles{10, 20, 30} << average << "20" << "Average" << "100%" << true << true;
        QTest::newRow("total") << Doubles{10, 20, 30} << BarsPayload::Summary::total << "60" << "Total" << "100%" << true
                               << true;
        QTest::newRow("latest") << Doubles{10, 20, 5} << BarsPayload::Summary::latest << "5" << "Latest" << "67%"
                                << false << true;
        QTest::newRow("above a negative average") << Doubles{-10, -10, -5} << average << "-8.33" << "Average" << "50%"
                                                  << true << true;
        QTest::newRow("below half a percent") << Doubles{10, 10, 10.04} << average << "10" << "Average" << "" << false
                                              << true;
        QTest::newRow("earlier average zero") << Doubles{0, 0, 5} << average << "1.67" << "Average" << "" << false
                                              << true;
        QTest::newRow("two bars, no figure") << Doubles{4, 6} << BarsPayload::Summary::none << "" << "" << "" << false
                                             << false;
        QTest::newRow("one bar") << Doubles{4} << average << "4" << "Average" << "" << false << true;
        QTest::newRow("an infinite amount counts as 0") << Doubles{infinity, 6, 3} << BarsPayload::Summary::total
                                                        << "9" << "Total" << "" << false << true;
        QTest::newRow("a sum that overflows reads a dash")
            << Doubles{1e308, 1e308} << BarsPayload::Summary::total << "–" << "Total" << ""
            << false << true;
    }
    void theHeadlineSummarisesAndCompares()
    {
        QFETCH(Doubles, values);
        QFETCH(BarsPayload::Summary, summary);
        QFETCH(QString, figure);
        QFETCH(QString, caption);
        QFETCH(QString, change);
        QFETCH(bool, rising);
        QFETCH(bool, headline);
        BarsModel model(bars(values, summary), nullptr);
        QCOMPARE(model.summaryText(), figure);
        QCOMPARE(model.hasSummary() ? model.summaryCaption() : QString(), caption);
        QCOMPARE(model.changeText(), change);
        if (!change.isEmpty())
            QCOMPARE(model.changeSymbol(), rising ? QStringLiteral("arrow.up") : QStringLiteral("arrow.down"));
        QCOMPARE(model.showsHeadline(), headline);
    }

    void barsGrowOneAfterAnother()
    {
        const BarFill five{5, 0};
        QCOMPARE(five.stagger(), 0.16);
        QCOMPARE(BarFill({5, 0.3}).grown(0), 0.0);
        QVERIFY(BarFill({5, 0.55}).grown(0) > 0.8);
        QCOMPARE(BarFill({5, 0.8}).grown(0), 1.0);
        QVERIFY(BarFill({5, 1.43}).grown(4) < 1);
        QCOMPARE(BarFill({5, 1.44}).grown(4), 1.0);
        QCOMPARE(five.endTime(), 0.3 + 4 * 0.16 + 0.5);
        QCOMPARE(BarFill({17, 0}).stagger(), 2.6 / 17);
        QCOMPARE(BarFill({65, 0}).stagger(), 0.04);
        QCOMPARE(BarFill({0, 0}).endTime(), 0.8);
        // The fades.
        QCOMPARE(BarFill({3, 0.2}).headlineOpacity(), 0.5);
        QCOMPARE(BarFill({3, 0.1}).gridOpacity(), 0.0);
        QCOMPARE(BarFill({3, 0.45}).gridOpacity(), 1.0);
        // Labels switch without a fade: the item label past 0.05 grown, the
        // value once grown 0.99.
        const double justStarted = 0.3 + 0.5 * (1 - std::cbrt(1 - 0.06));
        QCOMPARE(BarFill({3, justStarted}).itemLabelOpacity(0), 1.0);
        QCOMPARE(BarFill({3, justStarted}).valueLabelOpacity(0), 0.0);
        QCOMPARE(BarFill({3, 0.305}).itemLabelOpacity(0), 0.0);
        QCOMPARE(BarFill({3, 0.8}).valueLabelOpacity(0), 1.0);
        const BarFill done{40, infinity};
        QCOMPARE(done.grown(39), 1.0);
        QCOMPARE(done.headlineOpacity(), 1.0);
        QCOMPARE(done.gridOpacity(), 1.0);
    }

    void barsStandOnAndHangFromTheZeroLine()
    {
        // Without a host the entry is complete: every bar full grown.
        BarsModel model(bars({-5, 8, 0, 1e-6}), nullptr);
        model.start();
        const double H = BarsModel::plotHeight;
        // The scale runs from -7.5 to 10.
        QCOMPARE(model.zeroY(H), 10 / 17.5 * H);
        const BarGeometry negative = model.bar(0, H);
        QCOMPARE(negative.top, model.zeroY(H));
        QCOMPARE(negative.height, 5 / 17.5 * H);
        const BarGeometry positive = model.bar(1, H);
        QCOMPARE(positive.top + positive.height, model.zeroY(H));
        QCOMPARE(positive.height, 8 / 17.5 * H);
        const BarGeometry zero = model.bar(2, H);
        QCOMPARE(zero.height, 0.0);
        QCOMPARE(zero.top, model.zeroY(H));
        // A tiny amount is drawn a point high.
        QCOMPARE(model.bar(3, H).height, 1.0);
    }

    void barsSpaceAndLabelByTheirCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<bool>("values");
        QTest::newRow("6") << 6 << 14.0 << true;
        QTest::newRow("7") << 7 << 8.0 << true;
        QTest::newRow("8") << 8 << 8.0 << true;
        QTest::newRow("9") << 9 << 8.0 << false;
        QTest::newRow("12") << 12 << 8.0 << false;
        QTest::newRow("13") << 13 << 4.0 << false;
    }
    void barsSpaceAndLabelByTheirCount()
    {
        QFETCH(int, count);
        QFETCH(double, spacing);
        QFETCH(bool, values);
        BarsModel model(bars(Doubles(count, 3)), nullptr);
        QCOMPARE(model.barSpacing(), spacing);
        QCOMPARE(model.showsValues(), values);
    }

    void barsLeaveRoomForTheirAxis()
    {
        BarsModel narrow(bars({1, 2, 3}), nullptr);
        BarsModel wide(bars({1200, 34000, 56000}), nullptr);
        QVERIFY(narrow.axisWidth() > 0);
        QCOMPARE(narrow.axisWidth(), std::ceil(narrow.axisWidth()));
        // "60k" is wider than "4".
        QVERIFY(wide.axisWidth() > narrow.axisWidth());
        QCOMPARE(BarsModel::contentWidth(300), 380.0);
        QCOMPARE(BarsModel::contentWidth(900), 760.0);
    }

    // Progress.

    void progressFillsToItsShare_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("over");
        QTest::addColumn<double>("fill");
        QTest::addColumn<QString>("percent");
        QTest::newRow("three quarters") << 30.0 << 40.0 << false << 300.0 << "75%";
        QTest::newRow("over") << 50.0 << 40.0 << true << 400.0 << "125%";
        QTest::newRow("just above the target") << 40.002 << 40.0 << false << 400.0 << "100%";
        QTest::newRow("the smallest fill") << 0.04 << 40.0 << false << 3.0 << "0%";
        QTest::newRow("a target of zero") << 5.0 << 0.0 << false << 0.0 << "0%";
        QTest::newRow("opposite signs") << -10.0 << 40.0 << false << 0.0 << "-25%";
        QTest::newRow("an infinite amount counts as 0") << infinity << 40.0 << false << 0.0 << "0%";
    }
    void progressFillsToItsShare()
    {
        QFETCH(double, value);
        QFETCH(double, target);
        QFETCH(bool, over);
        QFETCH(double, fill);
        QFETCH(QString, percent);
        ProgressModel model(progress(value, target), nullptr);
        model.start();
        QCOMPARE(model.isOver(), over);
        QCOMPARE(model.fillWidth(400), fill);
        QCOMPARE(model.percentText(), percent);
        QCOMPARE(model.barColor(), ChartAccents::color(over ? ChartAccent::amber : ChartAccent::violet));
    }

    void overTheTargetShowsWhereItLies()
    {
        ProgressModel model(progress(50, 40), nullptr);
        model.start();
        // The 2-point mark is centred on the target, at 80 % of the track.
        QCOMPARE(model.targetMarkX(400) + 1, 320.0);
        QCOMPARE(model.amountText(), QStringLiteral("50"));
        QCOMPARE(model.targetText(), QStringLiteral("of 40"));
        ProgressModel unreadable(progress(infinity, 40), nullptr);
        QCOMPARE(unreadable.amountText(), QStringLiteral("–"));
    }

    void progressCountsUp()
    {
        QCOMPARE(ProgressModel::ease(0.25), 0.0);
        QVERIFY(ProgressModel::ease(0.9) > 0.5 && ProgressModel::ease(0.9) < 1);
        QCOMPARE(ProgressModel::ease(1.55), 1.0);
        QCOMPARE(ProgressModel::ease(infinity), 1.0);
        Testing::ManualClock clock;
        WidgetHost host;
        host.setClock(&clock);
        host.setReduceMotion(false);
        ProgressPayload payload = progress(30, 40);
        payload.createdAt = WidgetStamp::now(clock);
        ProgressModel model(payload, &host);
        model.start();
        QCOMPARE(model.amountText(), QStringLiteral("0"));
        QCOMPARE(model.readingOpacity(), 0.0);
        clock.advance(1s);
        QVERIFY(model.drawn() > 0 && model.drawn() < 0.75);
        QVERIFY(model.footerOpacity() == 0);
        clock.advance(600ms);
        QCOMPARE(model.amountText(), QStringLiteral("30"));
        QCOMPARE(model.drawn(), 0.75);
        clock.advance(1s);
        QCOMPARE(model.footerOpacity(), 1.0);
        QCOMPARE(clock.pendingCount(), 0);
        QCOMPARE(ProgressModel::contentWidth(300), 340.0);
        QCOMPARE(ProgressModel::contentWidth(600), 520.0);
        QCOMPARE(ProgressModel::contentWidth(440), 440.0);
    }

    // Line chart.

    void theDomainPadsTheValues_data()
    {
        QTest::addColumn<Doubles>("values");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::newRow("10 and 20") << Doubles{10, 20} << 8.5 << 21.5;
        QTest::newRow("all 5") << Doubles{5, 5, 5} << 3.5 << 6.5;
        QTest::newRow("a single 0") << Doubles{0} << -1.0 << 1.0;
        QTest::newRow("a single -10") << Doubles{-10} << -12.0 << -8.0;
        QTest::newRow("no values") << Doubles{} << 0.0 << 1.0;
        QTest::newRow("infinite counts as 0") << Doubles{infinity, 10} << -1.5 << 11.5;
    }
    void theDomainPadsTheValues()
    {
        QFETCH(Doubles, values);
        QFETCH(double, lower);
        QFETCH(double, upper);
        ChartModel model(chart({series(values)}), nullptr);
        const auto [low, high] = model.domain();
        QCOMPARE(low, lower);
        QCOMPARE(high, upper);
        // About four round ticks inside it.
        const Doubles ticks = model.yTicks();
        QVERIFY2(ticks.size() >= 3 && ticks.size() <= 6, qPrintable(QString::number(ticks.size())));
        for (qsizetype i = 0; i < ticks.size(); ++i) {
            QVERIFY(ticks[i] >= low && ticks[i] <= high);
            if (i > 1)
                QVERIFY(qFuzzyCompare(ticks[i] - ticks[i - 1], ticks[1] - ticks[0]));
        }
    }

    // The y axis takes the round step (1, 2, 2.5 or 5 times a power of
    // ten) whose ticks inside the domain come closest to four; of two as
    // close, the rounder step.
    void yTicksComeClosestToFour_data()
    {
        QTest::addColumn<Doubles>("values");
        QTest::addColumn<Doubles>("ticks");
        QTest::newRow("-3 to 7: five, not two") << Doubles{-3, 7} << Doubles{-2.5, 0, 2.5, 5, 7.5};
        QTest::newRow("thousands: five, not two") << Doubles{1200, 4800} << Doubles{1000, 2000, 3000, 4000, 5000};
        QTest::newRow("0 to 30: four") << Doubles{0, 30} << Doubles{0, 10, 20, 30};
        QTest::newRow("fractions: four") << Doubles{0.2, 0.9} << Doubles{0.25, 0.5, 0.75, 1};
        QTest::newRow("below zero: four") << Doubles{-40, -25, -10} << Doubles{-40, -30, -20, -10};
        QTest::newRow("10 and 20: fives before two and a halves") << Doubles{10, 20} << Doubles{10, 15, 20};
        QTest::newRow("3 to 8: twos before two and a halves") << Doubles{3, 5, 8} << Doubles{4, 6, 8};
        QTest::newRow("a single 0: ones before halves") << Doubles{0} << Doubles{-1, 0, 1};
    }
    void yTicksComeClosestToFour()
    {
        QFETCH(Doubles, values);
        QFETCH(Doubles, ticks);
        ChartModel model(chart({series(values)}), nullptr);
        QCOMPARE(model.yTicks(), ticks);
    }

    void xLabelsAreThinnedToTheWidth_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("available");
        QTest::addColumn<QList<int>>("positions");
        QTest::newRow("twelve at 440") << 12 << 440.0 << QList<int>{0, 2, 4, 6, 7, 9, 11};
        QTest::newRow("eight at 380") << 8 << 380.0 << QList<int>{0, 1, 3, 4, 6, 7};
        QTest::newRow("eight under 380") << 8 << 200.0 << QList<int>{0, 1, 3, 4, 6, 7};
        QTest::newRow("six at any width") << 6 << 380.0 << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("twenty at 900") << 20 << 900.0 << QList<int>{0, 2, 4, 6, 8, 10, 11, 13, 15, 17, 19};
    }
    void xLabelsAreThinnedToTheWidth()
    {
        QFETCH(int, count);
        QFETCH(double, available);
        QFETCH(QList<int>, positions);
        Doubles values;
        QStringList labels;
        for (int i = 0; i < count; ++i) {
            values << i;
            labels << QStringLiteral("M%1").arg(i);
        }
        ChartModel model(chart({series(values, labels)}), nullptr);
        QStringList expected;
        for (int position : positions)
            expected << labels[position];
        QCOMPARE(model.xAxisLabels(available), expected);
    }

    void repeatedLabelsShowOnce()
    {
        ChartModel model(chart({series(Doubles(14, 1), QStringList(14, QStringLiteral("Mon")))}), nullptr);
        QCOMPARE(model.xAxisLabels(440), QStringList{QStringLiteral("Mon")});
    }

    void changeTexts_data()
    {
        QTest::addColumn<Doubles>("values");
        QTest::addColumn<std::optional<QString>>("delta");
        QTest::newRow("rise") << Doubles{100, 112.34} << std::optional(QStringLiteral("+12.3%"));
        QTest::newRow("fall") << Doubles{100, 95.96} << std::optional(QStringLiteral("-4.0%"));
        QTest::newRow("no change") << Doubles{100, 100.04} << std::optional(QStringLiteral("no change"));
        QTest::newRow("from a negative first") << Doubles{-50, -25} << std::optional(QStringLiteral("+50.0%"));
        QTest::newRow("first zero") << Doubles{0, 5} << std::optional<QString>();
        QTest::newRow("single point") << Doubles{5} << std::optional<QString>();
        QTest::newRow("no points") << Doubles{} << std::optional<QString>();
    }
    void changeTexts()
    {
        QFETCH(Doubles, values);
        QFETCH(std::optional<QString>, delta);
        ChartModel model(chart({series(values)}), nullptr);
        QCOMPARE(model.delta(0), delta);
    }

    void headlineAndKeyFollowTheSeries()
    {
        ChartModel one(chart({series({10, 12500})}), nullptr);
        QVERIFY(one.showsHeadline() && !one.showsLegend());
        // Written in full in the headline, compact on the axis.
        QCOMPARE(one.headlineLatest(), QStringLiteral("12,500"));
        ChartPayload::Series named = series({1, 2});
        named.name = QStringLiteral("Revenue");
        ChartModel two(chart({named, series({3, 4})}), nullptr);
        QVERIFY(!two.showsHeadline() && two.showsLegend());
        QCOMPARE(two.legend()->rowCount(), 2);
        QCOMPARE(two.legend()->index(0).data(Qt::UserRole + 1).toString(), QStringLiteral("Revenue"));
        QCOMPARE(two.legend()->index(1).data(Qt::UserRole + 1).toString(), QStringLiteral("Series"));
        QCOMPARE(two.legend()->index(1).data(Qt::UserRole + 3).toString(), QStringLiteral("+33.3%"));
        ChartModel empty(chart({series({}), series({})}), nullptr);
        QVERIFY(!empty.hasPoints());
        QVERIFY(!empty.showsLegend());
        QCOMPARE(empty.latest(0), QString());
    }

    void theSweepFollowsTheRecordsAge()
    {
        QCOMPARE(ChartModel::drawnAt(0.35), 0.0);
        QCOMPARE(ChartModel::drawnAt(2.35), 0.5);
        QCOMPARE(ChartModel::drawnAt(4.35), 1.0);
        QCOMPARE(ChartModel::drawnAt(infinity), 1.0);
        Testing::ManualClock clock;
        WidgetHost host;
        host.setClock(&clock);
        host.setReduceMotion(false);
        ChartPayload payload = chart({series({1, 2, 3})});
        payload.createdAt = WidgetStamp::now(clock);
        clock.advance(2350ms);
        ChartModel midway(payload, &host);
        midway.start();
        QCOMPARE(midway.drawn(), 0.5);
        clock.advance(10s);
        QCOMPARE(midway.drawn(), 1.0);
        // Made ten seconds after the record: drawn at once, no ticking.
        ChartModel late(payload, &host);
        late.start();
        QCOMPARE(late.drawn(), 1.0);
        QCOMPARE(clock.pendingCount(), 0);
        // The labels fade in as the sweep passes: the lowest first.
        ChartModel fresh(payload, &host);
        QCOMPARE(fresh.xLabelOpacity(QStringLiteral("L0")), 0.0);
        host.setReduceMotion(true);
        ChartModel still(payload, &host);
        still.start();
        QCOMPARE(still.drawn(), 1.0);
    }

    // Month grid.

    void monthsLayOutInTheUsersCalendar_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("month");
        QTest::addColumn<qint64>("blanks");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QString>("firstSymbol");
        QTest::addColumn<QString>("name");
        QTest::newRow("Sunday first, starting on a Sunday") << "en_US" << qint64(3) << qint64(0) << qint64(31)
                                                            << qint64(5) << "S" << "March 2026";
        QTest::newRow("Monday first, starting on a Sunday") << "en_GB" << qint64(3) << qint64(6) << qint64(31)
                                                            << qint64(6) << "M" << "March 2026";
        QTest::newRow("28 days from the first weekday") << "en_US" << qint64(2) << qint64(0) << qint64(28) << qint64(4)
                                                        << "S" << "February 2026";
        QTest::newRow("31 days from the last weekday") << "en_US" << qint64(8) << qint64(6) << qint64(31) << qint64(6)
                                                       << "S" << "August 2026";
        QTest::newRow("German") << "de_DE" << qint64(3) << qint64(6) << qint64(31) << qint64(6) << "M" << "März 2026";
    }
    void monthsLayOutInTheUsersCalendar()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, month);
        QFETCH(qint64, blanks);
        QFETCH(qint64, days);
        QFETCH(qint64, rows);
        QFETCH(QString, firstSymbol);
        QFETCH(QString, name);
        const std::optional<MonthLayout> layout = MonthLayout::make(2026, month, QLocale(locale), utc, inMarch);
        QVERIFY(layout);
        QCOMPARE(layout->leadingBlanks, blanks);
        QCOMPARE(layout->dayCount, days);
        QCOMPARE(layout->rows(), rows);
        QCOMPARE(layout->weekdaySymbols.size(), 7);
        QCOMPARE(layout->weekdaySymbols.first(), firstSymbol);
        QCOMPARE(layout->name, name);
        QCOMPARE(layout->today, month == 3 ? std::optional<qint64>(18) : std::nullopt);
    }

    void badMonthsAndYearsHaveNoLayout_data()
    {
        QTest::addColumn<qint64>("year");
        QTest::addColumn<qint64>("month");
        QTest::newRow("month 13") << qint64(2026) << qint64(13);
        QTest::newRow("month 0") << qint64(2026) << qint64(0);
        QTest::newRow("year 0") << qint64(0) << qint64(5);
        QTest::newRow("negative year") << qint64(-40) << qint64(5);
        QTest::newRow("a year the calendar cannot hold") << qint64(2000000000) << qint64(5);
        QTest::newRow("beyond 32 bits") << (qint64(1) << 40) << qint64(5);
        QTest::newRow("an enormous year") << qint64(1000000000000000) << qint64(5);
    }
    void badMonthsAndYearsHaveNoLayout()
    {
        QFETCH(qint64, year);
        QFETCH(qint64, month);
        QVERIFY(!MonthLayout::make(year, month, QLocale(QStringLiteral("en_US")), utc, inMarch));
        CalendarGridPayload payload = CalendarGridPayload{};
        payload.title = QStringLiteral("Runs");
        payload.year = year;
        payload.month = month;
        payload.days = {day(3)};
        QVERIFY(!payload.preferredResultHeight());
        CalendarGridModel model(payload, nullptr, QLocale(QStringLiteral("en_US")), utc, inMarch);
        QVERIFY(!model.hasMonth());
        QCOMPARE(model.subtitle(), QString());
        QVERIFY(model.marks().isEmpty());
        QCOMPARE(model.fill().cellCount, 0);
    }

    void thePreferredHeightCountsRowsKeyAndChips_data()
    {
        QTest::addColumn<QList<CalendarGridPayload::Day>>("days");
        QTest::addColumn<std::optional<QString>>("legend");
        QTest::addColumn<double>("height");
        // September 2026 starts on a Tuesday: 2 blanks and 30 days, 5 rows.
        const auto labelled = [](int count) {
            QList<CalendarGridPayload::Day> list{day(1, 2)};
            for (int i = 0; i < count; ++i)
                list << day(2 + i, 1, QStringLiteral("note"));
            return list;
        };
        QTest::newRow("plain") << QList{day(3), day(4)} << std::optional<QString>() << 294.0;
        QTest::newRow("a value other than 1") << QList{day(3, 2)} << std::optional<QString>() << 320.0;
        QTest::newRow("an empty legend") << QList<CalendarGridPayload::Day>{} << std::optional(QString()) << 320.0;
        QTest::newRow("six notes") << labelled(6) << std::optional<QString>() << 388.0;
        QTest::newRow("nine notes, still two rows") << labelled(9) << std::optional<QString>() << 388.0;
        // Labelled days outside the month still count.
        QTest::newRow("a note outside the month") << QList{day(40, 1, QStringLiteral("x"))} << std::optional<QString>()
                                                  << 328.0;
    }
    void thePreferredHeightCountsRowsKeyAndChips()
    {
        QFETCH(QList<CalendarGridPayload::Day>, days);
        QFETCH(std::optional<QString>, legend);
        QFETCH(double, height);
        CalendarGridPayload payload = month(2026, 9, days);
        payload.legend = legend;
        QCOMPARE(payload.preferredResultHeight(), std::optional(height));
        QCOMPARE(NotchWidget::make(payload).preferredHeight, std::optional(height));
    }

    void marksAreGradedByTheirValues()
    {
        const QLocale us(QStringLiteral("en_US"));
        CalendarGridModel graded(month(2026, 3, {day(2, 10), day(5, 20), day(9, 30), day(40, 99), day(0, 99)}), nullptr,
                                 us, utc, inMarch);
        QVERIFY(graded.isGraded());
        QVERIFY(graded.showsKey());
        QCOMPARE(graded.marks().keys(), (QList<qint64>{2, 5, 9}));
        QCOMPARE(graded.intensity(graded.marks().value(2)), 0.35);
        QCOMPARE(graded.intensity(graded.marks().value(5)), 0.675);
        QCOMPARE(graded.intensity(graded.marks().value(9)), 1.0);
        QCOMPARE(graded.intensity(std::nullopt), 0.0);
        CalendarGridModel flat(month(2026, 3, {day(2, 5), day(3, 5.00005)}), nullptr, us, utc, inMarch);
        QVERIFY(!flat.isGraded());
        QVERIFY(!flat.showsKey());
        QCOMPARE(flat.intensity(flat.marks().value(2)), 1.0);
        // A later record of a day replaces the earlier one.
        CalendarGridModel repeated(month(2026, 3, {day(4, 1, QStringLiteral("first")), day(4, 1, QStringLiteral("second"))}),
                                   nullptr, us, utc, inMarch);
        QCOMPARE(repeated.marks().value(4).label, std::optional(QStringLiteral("second")));
        QCOMPARE(repeated.subtitle(), QStringLiteral("March 2026"));
    }

    void chipsShowTheFirstEightNotes()
    {
        QList<CalendarGridPayload::Day> days;
        for (int i = 12; i >= 1; --i)
            days << day(i, 1, QStringLiteral("day %1").arg(i));
        days << day(13, 1, QString());
        CalendarGridModel model(month(2026, 3, days), nullptr, QLocale(QStringLiteral("en_US")), utc, inMarch);
        QCOMPARE(model.notedDays().size(), 12);
        QAbstractListModel *chips = model.chips();
        QCOMPARE(chips->rowCount(), 8);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(chips->index(i).data(Qt::UserRole + 1).toString(), QString::number(i + 1));
            QCOMPARE(chips->index(i).data(Qt::UserRole + 2).toString(), QStringLiteral("day %1").arg(i + 1));
        }
    }

    void cellsUnfoldInReadingOrder()
    {
        // Two blanks and 31 days: 33 slots.
        const CalendarFill fill{0, 33};
        QCOMPARE(fill.stagger(), 1.6 / 33);
        QCOMPARE(CalendarFill({0.25 + 2 * fill.stagger(), 33}).arrived(2), 0.0);
        QVERIFY(CalendarFill({0.36, 33}).arrived(2) > 0);
        QCOMPARE(CalendarFill({0.25 + 32 * fill.stagger(), 33}).keyOpacity(), 0.0);
        QCOMPARE(CalendarFill({0.25 + 32 * fill.stagger() + 0.4, 33}).keyOpacity(), 1.0);
        QVERIFY(std::abs(fill.endTime() - 2.5015) < 0.001);
        QCOMPARE(CalendarFill({0, 31}).stagger(), 0.05);
        QCOMPARE(CalendarFill({0, 200}).stagger(), 0.012);
        QCOMPARE(CalendarFill({0.1, 33}).headerOpacity(), 0.0);
        QCOMPARE(CalendarFill({0.4, 33}).headerOpacity(), 1.0);
        const CalendarFill done{infinity, 33};
        QCOMPARE(done.arrived(32), 1.0);
        QCOMPARE(done.keyOpacity(), 1.0);
        QCOMPARE(done.headerOpacity(), 1.0);
    }

    void chipsWrapIntoRows()
    {
        using Sizes = QList<QSizeF>;
        QCOMPARE(ChipRare::sizeThatFits({}, std::nullopt, 6, 5), QSizeF(0, 0));
        const Sizes chips{{40, 20}, {50, 24}, {30, 20}};
        // No width proposed: one row as wide as the chips and their gaps.
        QCOMPARE(ChipRare::sizeThatFits(chips, std::nullopt, 6, 5), QSizeF(132, 24));
        // A chip that ends exactly at the width stays on the row.
        QCOMPARE(ChipRare::arrange(chips, 96, 6).size(), 2);
        QCOMPARE(ChipRare::arrange(chips, 96, 6).first().indices, (QList<qsizetype>{0, 1}));
        QCOMPARE(ChipRare::sizeThatFits(chips, 96, 6, 5), QSizeF(96, 49));
        // A chip wider than the width sits alone at its full width.
        const QList<ChipRare::Row> rows = ChipRare::arrange({{10, 20}, {200, 20}, {10, 20}}, 100, 6);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].width, 200.0);
        // Members are centred vertically in their row, rows left-aligned.
        const QList<QPointF> corners = ChipRare::place(chips, QRectF(5, 7, 96, 49), 6, 5);
        QCOMPARE(corners, (QList<QPointF>{{5, 9}, {51, 7}, {5, 36}}));
    }

    // Donut.

    void segmentsKeepTheLargestParts_data()
    {
        QTest::addColumn<Doubles>("values");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<Doubles>("segments");
        QTest::addColumn<bool>("other");
        QTest::newRow("zero and negative leave no trace") << Doubles{5, 0, -2, 3} << "" << Doubles{5, 3} << false;
        QTest::newRow("nothing positive") << Doubles{0, -1} << "" << Doubles{} << false;
        QTest::newRow("seven") << Doubles{1, 2, 3, 4, 5, 6, 7} << "" << Doubles{7, 6, 5, 4, 3, 2, 1} << false;
        QTest::newRow("eight: Other holds the smallest") << Doubles{1, 2, 3, 4, 5, 6, 7, 8} << ""
                                                         << Doubles{8, 7, 6, 5, 4, 3, 2, 1} << true;
        QTest::newRow("twelve: Other holds five") << Doubles{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1} << " GB"
                                                  << Doubles{12, 11, 10, 9, 8, 7, 6, 15} << true;
        QTest::newRow("percent mode fills to 100") << Doubles{50, 20, 10} << " % " << Doubles{50, 20, 10, 20} << true;
        QTest::newRow("percent mode with Other") << Doubles{20, 15, 12, 10, 9, 8, 7, 5, 4} << "%"
                                                 << Doubles{20, 15, 12, 10, 9, 8, 7, 19} << true;
        QTest::newRow("percent mode at 99.5") << Doubles{60, 39.5} << "%" << Doubles{60, 39.5} << false;
        QTest::newRow("percent mode above 100") << Doubles{80, 40} << "%" << Doubles{80, 40} << false;
        QTest::newRow("a percent word is no percent mode") << Doubles{50, 20, 10} << "percent" << Doubles{50, 20, 10}
                                                           << false;
        QTest::newRow("pct") << Doubles{50, 20, 10} << "pct" << Doubles{50, 20, 10} << false;
        QTest::newRow("an infinite amount is dropped") << Doubles{infinity, 3, 1} << "" << Doubles{3, 1} << false;
    }
    void segmentsKeepTheLargestParts()
    {
        QFETCH(Doubles, values);
        QFETCH(QString, unit);
        QFETCH(Doubles, segments);
        QFETCH(bool, other);
        PiePayload payload;
        payload.unit = unit;
        payload.slices = slices(values);
        const QList<PieSegment> made = PieLayout::segments(payload.slices, payload.isPercent());
        QCOMPARE(valuesOf(made), segments);
        double start = 0;
        for (qsizetype i = 0; i < made.size(); ++i) {
            const bool isOther = other && i == made.size() - 1;
            QCOMPARE(made[i].label == QLatin1String("Other"), isOther);
            QCOMPARE(made[i].color, isOther ? PieLayout::otherColor() : PieLayout::palette()[i % 7]);
            QCOMPARE(made[i].start, start);
            start += made[i].share;
        }
        if (!made.isEmpty())
            QVERIFY(std::abs(start - 1) < 1e-12);
    }

    void equalAmountsKeepTheirOrder()
    {
        QList<PiePayload::Slice> list = slices({2, 5, 2, 5});
        list[0].label = QStringLiteral("a");
        list[1].label = QStringLiteral("b");
        list[2].label = QStringLiteral("c");
        list[3].label = QStringLiteral("d");
        QCOMPARE(labelsOf(PieLayout::segments(list, false)), (Texts{"b", "d", "a", "c"}));
        // Every computation makes new identities; rows are kept by position.
        QVERIFY(PieLayout::segments(list, false).first().id != PieLayout::segments(list, false).first().id);
    }

    void sharesStayExactForEnormousAmounts()
    {
        PiePayload payload;
        payload.slices = slices(Doubles(9, 1e308));
        PieModel model(payload, nullptr);
        const QList<PieSegment> &made = model.segments();
        QCOMPARE(made.size(), 8);
        QCOMPARE(made.first().share, 1.0 / 9);
        QCOMPARE(made.last().share, 2.0 / 9);
        // Their sums overflow: the total and the "Other" amount read a dash.
        QCOMPARE(model.totalText(), QStringLiteral("–"));
        QCOMPARE(model.rows()->index(7).data(Qt::UserRole + 2).toString(), QStringLiteral("–"));
    }

    void theRingFillsAndLabelsBySweep()
    {
        // These shares add up to a few units in the last place above 1.
        const QList<PieSegment> made = PieLayout::segments(slices({23, 14, 4}), false);
        QVERIFY(made.last().start + made.last().share > 1.0);
        const PieFill full{3, PieFill::endTime};
        QCOMPARE(full.progress(), 1.0);
        QCOMPARE(full.labelOpacity(made.last()), 1.0);
        QCOMPARE(full.sweep(made.last()), made.last().start + made.last().share);

        const PieFill start{3, 0.28};
        QCOMPARE(start.progress(), 0.0);
        QCOMPARE(start.sweep(made[1]), made[1].start);
        QCOMPARE(start.labelOpacity(made[0]), 0.0);
        QCOMPARE(start.centreOpacity(), 0.0);
        QCOMPARE(PieFill({3, 0.78}).centreOpacity(), 1.0);
        // The first segment's label shows once the sweep has covered it.
        double elapsed = 0.28;
        while (PieFill({3, elapsed}).progress() < made[0].share)
            elapsed += 0.01;
        QCOMPARE(PieFill({3, elapsed}).labelOpacity(made[0]), 1.0);
        QCOMPARE(PieFill({3, elapsed}).labelOpacity(made[1]), 0.0);
        // Legend rows start at even steps across the sweep.
        QCOMPARE(PieFill({3, 0.28 + 2.2 / 3}).rowReveal(1), 0.0);
        QCOMPARE(PieFill({3, 0.28 + 2.2 / 3 + 0.45}).rowReveal(1), 1.0);
        QCOMPARE(PieFill({3, infinity}).rowReveal(2), 1.0);
        QCOMPARE(PieFill::endTime, 2.9300000000000006);
        QCOMPARE(PieModel::legendWidth(440), 248.0);
        QCOMPARE(PieModel::legendWidth(300), 200.0);
        QCOMPARE(PieModel::legendWidth(700), 420.0);
    }

    void legendRowsRevealOnTheEntryClock()
    {
        Testing::ManualClock clock;
        WidgetHost host;
        host.setClock(&clock);
        host.setReduceMotion(false);
        PiePayload payload;
        payload.slices = slices({5, 3, 2});
        payload.createdAt = WidgetStamp::now(clock);
        PieModel model(payload, &host);
        model.start();
        const auto reveal = [&](int row) { return model.rows()->index(row).data(Qt::UserRole + 5).toDouble(); };
        QCOMPARE(reveal(0), 0.0);
        clock.advance(800ms);
        QCOMPARE(reveal(0), 1.0);
        QCOMPARE(reveal(2), 0.0);
        clock.advance(3s);
        QCOMPARE(reveal(2), 1.0);
        QCOMPARE(clock.pendingCount(), 0);
        QCOMPARE(model.totalText(), QStringLiteral("10"));
        QCOMPARE(model.rows()->index(0).data(Qt::UserRole + 3).toString(), QStringLiteral("50%"));

        // Nothing to break down: no clock runs.
        PiePayload nothing;
        nothing.slices = slices({0, -3});
        nothing.createdAt = WidgetStamp::now(clock);
        PieModel empty(nothing, &host);
        empty.start();
        QVERIFY(!empty.hasSegments());
        QCOMPARE(clock.pendingCount(), 0);
    }
};

QTEST_MAIN(ChartWidgetsTest)
#include "ChartWidgetsTest.moc"
