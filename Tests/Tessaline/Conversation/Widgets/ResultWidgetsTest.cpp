// The result widgets' rules: the scoreboard's words, scores, colours and
// timetable; the steps' arrival; the table's column widths and fill; the
// tiles' sizes, colours, entry and links; the weather card's days in the
// place's calendar, its figures and labels; the sky and the symbol at
// chosen times.
#include "ManualClock.h"

#include "Tessaline/Conversation/Widgets/ScoreWidgets.h"
#include "Tessaline/Conversation/Widgets/StepWidgets.h"
#include "Tessaline/Conversation/Widgets/TableWidgets.h"
#include "Tessaline/Conversation/Widgets/TileWidgets.h"
#include "Tessaline/Conversation/Widgets/WeatherWidgets.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Kit/DigitText.h"
#include "Tessaline/Kit/Palette.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <ctime>
#include <limits>
#include <numbers>

using namespace Tessaline;
using namespace std::chrono_literals;

using Doubles = QList<double>;
using Leader = ScoreResult::Leader;

Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<ScoreResult::Leader>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(WeatherSymbol)
Q_DECLARE_METATYPE(WeatherSky)

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

bool near(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance;
}

QString describe(const Doubles &values)
{
    QStringList texts;
    for (double value : values)
        texts << QString::number(value, 'f', 4);
    return texts.join(QStringLiteral(", "));
}

bool nearAll(const Doubles &seen, const Doubles &expected, double tolerance = 0.005)
{
    if (seen.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < seen.size(); ++i)
        if (!near(seen[i], expected[i], tolerance))
            return false;
    return true;
}

ScorePayload match(const QString &home, const QString &away,
                   ScorePayload::State state = ScorePayload::State::final)
{
    ScorePayload payload;
    payload.title = QStringLiteral("Derby");
    payload.state = state;
    payload.home = {QStringLiteral("Rovers"), QStringLiteral("ROV"), home, std::nullopt};
    payload.away = {QStringLiteral("United"), QStringLiteral("UTD"), away, std::nullopt};
    return payload;
}

// Measures every character as 1 point, so a text's width is its length
// times `advance`.
TableMetrics::Measure fixedAdvance(double advance = 1)
{
    return [advance](const QString &text, TableMetrics::Text) { return double(text.size()) * advance; };
}

// A table whose columns' widest contents are `widths` characters.
TablePayload tableOf(const Doubles &widths, qsizetype rowCount = 1)
{
    TablePayload payload;
    payload.title = QStringLiteral("T");
    for (qsizetype c = 0; c < widths.size(); ++c)
        payload.columns << QString();
    for (qsizetype r = 0; r < rowCount; ++r) {
        TablePayload::Row row{QUuid::createUuid(), {}};
        for (double w : widths)
            row.cells << TablePayload::Cell{QString(qsizetype(w), QLatin1Char('x')), std::nullopt};
        payload.rows << row;
    }
    return payload;
}

double total(const QList<double> &widths)
{
    double sum = 0;
    for (double w : widths)
        sum += w;
    return sum;
}

TilesPayload::Tile tile(std::optional<QString> meta = std::nullopt, std::optional<QString> link = std::nullopt,
                        std::optional<QString> symbol = std::nullopt)
{
    return {QUuid::createUuid(), QStringLiteral("Tile"), std::nullopt, std::move(meta), std::move(symbol),
            std::move(link)};
}

WeatherDay forecast(const QDate &date, const QTimeZone &zone, int code = 3, double high = 18, double low = 9)
{
    return {date.startOfDay(zone), code, high, low};
}

WeatherReading reading(const QTimeZone &zone, const QDateTime &observed, QList<WeatherDay> days)
{
    WeatherReading r;
    r.place = QStringLiteral("Auckland");
    r.timeZone = zone;
    r.temperature = 21.5;
    r.high = 23;
    r.low = 14;
    r.code = 1;
    r.isDay = false;
    r.unit = QStringLiteral("C");
    r.observedAt = observed;
    r.days = std::move(days);
    return r;
}

QStringList shortNames(const WeatherPayload &payload)
{
    QStringList names;
    for (const WeatherPayload::Day &day : payload.days)
        names << day.shortName;
    return names;
}

QStringList titles(const WeatherPayload &payload)
{
    QStringList names;
    for (const WeatherPayload::Day &day : payload.days)
        names << day.title;
    return names;
}

} // namespace

class ResultWidgetsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The weather card follows the place's zone, never the machine's.
        qputenv("TZ", "America/Los_Angeles");
        tzset();
    }

    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The scoreboard.

    void stateWords_data()
    {
        QTest::addColumn<std::optional<QString>>("word");
        QTest::addColumn<bool>("scheduled");
        QTest::newRow("Scheduled") << std::optional<QString>(QStringLiteral("Scheduled")) << true;
        QTest::newRow("FIXTURE") << std::optional<QString>(QStringLiteral("FIXTURE")) << true;
        QTest::newRow("Future") << std::optional<QString>(QStringLiteral("Future")) << true;
        QTest::newRow("UPCOMING") << std::optional<QString>(QStringLiteral("UPCOMING")) << true;
        QTest::newRow("absent") << std::optional<QString>() << false;
        QTest::newRow("final") << std::optional<QString>(QStringLiteral("final")) << false;
        QTest::newRow("live") << std::optional<QString>(QStringLiteral("live")) << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("leading blank") << std::optional<QString>(QStringLiteral(" scheduled")) << false;
        // Full lower-casing turns the capital dotted I into i and a
        // combining dot, so it is not the plain word.
        QTest::newRow("dotted capital I") << std::optional<QString>(QStringLiteral("FİXTURE")) << false;
    }

    void stateWords()
    {
        QFETCH(std::optional<QString>, word);
        QFETCH(bool, scheduled);
        QCOMPARE(ScorePayload::stateFrom(word) == ScorePayload::State::scheduled, scheduled);
    }

    void plainIntegers_data()
    {
        QTest::addColumn<QString>("score");
        QTest::addColumn<std::optional<int>>("value");
        const auto row = [](const char *name, const QString &score, std::optional<int> value) {
            QTest::newRow(name) << score << value;
        };
        row("one digit", QStringLiteral("7"), 7);
        row("blanks around", QStringLiteral(" 12 "), 12);
        row("tabs around", QStringLiteral("\t12\t"), 12);
        row("leading zeros", QStringLiteral("007"), 7);
        row("three digits", QStringLiteral("245"), 245);
        row("four digits", QStringLiteral("1000"), std::nullopt);
        row("plus sign", QStringLiteral("+3"), std::nullopt);
        row("minus sign", QStringLiteral("-3"), std::nullopt);
        row("decimal", QStringLiteral("2.5"), std::nullopt);
        row("runs for wickets", QStringLiteral("245/7"), std::nullopt);
        row("set score", QStringLiteral("6-4"), std::nullopt);
        row("empty", QString(), std::nullopt);
        row("only blanks", QStringLiteral("  \t "), std::nullopt);
        row("a line break is no blank", QStringLiteral("12\n"), std::nullopt);
        row("Arabic-Indic digit", QStringLiteral("٣"), std::nullopt);
        row("Devanagari digits", QStringLiteral("१२"), std::nullopt);
        row("full-width digit", QStringLiteral("１"), std::nullopt);
    }

    void plainIntegers()
    {
        QFETCH(QString, score);
        QFETCH(std::optional<int>, value);
        QCOMPARE(ScoreResult::plainInteger(score), value);
    }

    void leaderDimmingAndNoteColour_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("away");
        QTest::addColumn<bool>("scheduled");
        QTest::addColumn<std::optional<bool>>("noteSide");
        QTest::addColumn<std::optional<Leader>>("leader");
        QTest::addColumn<bool>("homeDimmed");
        QTest::addColumn<bool>("awayDimmed");
        QTest::addColumn<QColor>("note");
        const QColor neutral = Palette::withOpacity(Qt::white, 0.5);
        const std::optional<bool> none;
        QTest::newRow("home ahead") << "3" << "1" << false << none << std::optional(Leader::home) << false << true
                                    << ScoreColors::home();
        QTest::newRow("away ahead") << "0" << "2" << false << none << std::optional(Leader::away) << true << false
                                    << ScoreColors::away();
        QTest::newRow("level") << "2" << "2" << false << none << std::optional(Leader::level) << false << false
                               << neutral;
        QTest::newRow("runs for wickets") << "245/7" << "198" << false << none << std::optional<Leader>() << false
                                          << false << neutral;
        QTest::newRow("note about the away side")
            << "245/7" << "198" << false << std::optional(false) << std::optional<Leader>() << false << false
            << ScoreColors::away();
        QTest::newRow("note side over the leader") << "3" << "1" << false << std::optional(false)
                                                   << std::optional(Leader::home) << false << true
                                                   << ScoreColors::away();
        QTest::newRow("four digits") << "1000" << "999" << false << none << std::optional<Leader>() << false << false
                                     << neutral;
        QTest::newRow("scheduled with scores")
            << "3" << "1" << true << none << std::optional<Leader>() << false << false << neutral;
    }

    void leaderDimmingAndNoteColour()
    {
        QFETCH(QString, home);
        QFETCH(QString, away);
        QFETCH(bool, scheduled);
        QFETCH(std::optional<bool>, noteSide);
        ScorePayload payload = match(home, away, scheduled ? ScorePayload::State::scheduled : ScorePayload::State::final);
        payload.noteSide = noteSide;
        QTEST(ScoreResult::leader(payload), "leader");
        QTEST(ScoreResult::dimmed(payload, true), "homeDimmed");
        QTEST(ScoreResult::dimmed(payload, false), "awayDimmed");
        QTEST(ScoreResult::noteColor(payload), "note");
    }

    void aScheduledMatchShowsDashes()
    {
        const ScorePayload payload = match(QStringLiteral("3"), QStringLiteral("1"), ScorePayload::State::scheduled);
        QCOMPARE(ScoreResult::scoreText(payload, true), QStringLiteral("–"));
        QCOMPARE(ScoreResult::scoreText(payload, false), QStringLiteral("–"));
        QCOMPARE(ScoreResult::stateText(payload.state), QStringLiteral("SCHEDULED"));
        QCOMPARE(ScoreResult::stateText(ScorePayload::State::final), QStringLiteral("FULL TIME"));
        QCOMPARE(ScoreResult::scoreText(match(QStringLiteral("245/7"), {}), true), QStringLiteral("245/7"));
    }

    void theScoreboardsWidth()
    {
        QCOMPARE(ScoreModel::columnWidth(300), 380.0);
        QCOMPARE(ScoreModel::columnWidth(440), 440.0);
        QCOMPARE(ScoreModel::columnWidth(800), 620.0);
        QCOMPARE(ScoreModel::columnWidth(notANumber), 380.0);
        QCOMPARE(ScoreModel::columnWidth(infinity), 620.0);
        // A long score shrinks, but not below 60 %.
        QCOMPARE(ScoreModel::scoreFontPixels(QStringLiteral("3"), 100), 27.0);
        const QString runs = QStringLiteral("245/7 (50 ov)");
        const double natural = TextMeasurer::width(runs, TextMeasurer::font(27, QFont::DemiBold));
        QVERIFY(near(ScoreModel::scoreFontPixels(runs, natural * 0.8), 27 * 0.8, 1e-6));
        QCOMPARE(ScoreModel::scoreFontPixels(QStringLiteral("245/7 (50 overs, DLS)"), 40), 27 * 0.6);
    }

    void theScoreTimetableWithStatsAndPeriods()
    {
        using namespace ScoreTimetable;
        // Three figures and two periods.
        QVERIFY(near(stat(0).start, 1.2) && near(stat(1).start, 1.26) && near(stat(2).start, 1.32));
        QVERIFY(near(period(0, 3).start, 1.38) && near(period(1, 3).start, 1.45));
        QVERIFY(near(endTime(3, 2), 2.02));
        QVERIFY(near(endTime(6, 0), 2.06));
        QVERIFY(near(endTime(0, 0), 1.7));
        // The ease-out cubic over each part's length.
        QCOMPARE(progress(0.2, pill), 0.0);
        QVERIFY(near(progress(0.2 + 0.175, pill), 0.875));
        QCOMPARE(progress(0.55, pill), 1.0);
        QCOMPARE(progress(infinity, centre), 1.0);
        QCOMPARE(progress(-1, tiles), 0.0);

        // On the model, counted from the record on the continuous clock.
        Testing::ManualClock clock;
        WidgetHost host;
        host.setClock(&clock);
        host.setReduceMotion(false);
        ScorePayload payload = match(QStringLiteral("3"), QStringLiteral("1"));
        for (int i = 0; i < 3; ++i)
            payload.stats << ScorePayload::Stat{QUuid::createUuid(), QStringLiteral("Shots"), QStringLiteral("9"), i != 1};
        for (int j = 0; j < 2; ++j)
            payload.periods << ScorePayload::Period{QUuid::createUuid(), QStringLiteral("H%1").arg(j + 1),
                                                    QStringLiteral("1"), QStringLiteral("0")};
        payload.createdAt = WidgetStamp::now(clock);
        ScoreModel model(payload, &host);
        model.start();
        QCOMPARE(model.elapsed(), 0.0);
        QCOMPARE(model.centreScale(), 0.96);
        clock.advance(900ms);
        QVERIFY(near(model.tileOpacity(), 1));
        QVERIFY(model.centreOpacity() > 0 && model.centreOpacity() < 1);
        QCOMPARE(model.stats()->data(model.stats()->index(0), Qt::UserRole + 4).toDouble(), 0.0);
        clock.advance(400ms); // 1.3 s
        QVERIFY(model.stats()->data(model.stats()->index(0), Qt::UserRole + 4).toDouble() > 0);
        QCOMPARE(model.stats()->data(model.stats()->index(2), Qt::UserRole + 4).toDouble(), 0.0);
        // The away side's figure takes the away colour.
        QCOMPARE(model.stats()->data(model.stats()->index(1), Qt::UserRole + 3).value<QColor>(), ScoreColors::away());
        clock.advance(700ms); // 2.0 s
        QVERIFY(model.entry().isRunning());
        clock.advance(40ms);
        QVERIFY(!model.entry().isRunning());
        QVERIFY(model.elapsed() >= 2.02 && model.elapsed() < 2.05);
        QCOMPARE(model.periods()->data(model.periods()->index(1), Qt::UserRole + 4).toDouble(), 1.0);

        // Shown again a minute later: complete from the first reading.
        clock.advance(60s);
        ScoreModel again(payload, &host);
        again.start();
        QVERIFY(!again.entry().isRunning());
        QCOMPARE(again.noteOpacity(), 1.0);
        // With reduce motion the clock never ticks.
        host.setReduceMotion(true);
        payload.createdAt = WidgetStamp::now(clock);
        ScoreModel still(payload, &host);
        still.start();
        QVERIFY(std::isinf(still.elapsed()));
        QVERIFY(!still.entry().isRunning());
    }

    // The steps.

    void stepArrival()
    {
        // Five steps: the stagger 0.48 s is held to 0.18 s.
        StepFill five{0, 5};
        QVERIFY(near(five.stagger(), 0.18));
        five.elapsed = 0.61;
        QCOMPARE(five.arrived(2), 0.0);
        five.elapsed = 0.61 + 0.225;
        QVERIFY(near(five.arrived(2), 0.875));
        five.elapsed = 1.06;
        QVERIFY(near(five.arrived(2), 1));
        QVERIFY(near(five.endTime(), 1.42));
        // Forty steps: the stagger 0.06 s is raised to 0.07 s.
        QVERIFY(near(StepFill{0, 40}.stagger(), 0.07));
        QVERIFY(near(StepFill{0, 40}.endTime(), 3.43));
        // One step begins at 0.25 s and is in place at 0.7 s.
        QCOMPARE((StepFill{0.25, 1}.arrived(0)), 0.0);
        QCOMPARE((StepFill{0.7, 1}.arrived(0)), 1.0);
        QVERIFY(near(StepFill{0, 1}.endTime(), 0.7));
        // No steps: the clock still runs to 0.7 s.
        QVERIFY(near(StepFill{0, 0}.endTime(), 0.7));
        QCOMPARE((StepFill{infinity, 3}.arrived(2)), 1.0);
    }

    void theCurrentStep_data()
    {
        QTest::addColumn<std::optional<qint64>>("current");
        QTest::addColumn<QList<bool>>("marked");
        QTest::newRow("second of four") << std::optional<qint64>(2) << QList<bool>{false, true, false, false};
        QTest::newRow("none") << std::optional<qint64>() << QList<bool>{false, false, false, false};
        QTest::newRow("zero") << std::optional<qint64>(0) << QList<bool>{false, false, false, false};
        QTest::newRow("negative") << std::optional<qint64>(-1) << QList<bool>{false, false, false, false};
        QTest::newRow("beyond the last") << std::optional<qint64>(5) << QList<bool>{false, false, false, false};
    }

    void theCurrentStep()
    {
        QFETCH(std::optional<qint64>, current);
        QFETCH(QList<bool>, marked);
        StepsPayload payload;
        for (int i = 0; i < 4; ++i)
            payload.steps << StepsPayload::Step{QUuid::createUuid(), QStringLiteral("Step %1").arg(i + 1), std::nullopt};
        payload.current = current;
        StepsModel model(payload, nullptr);
        QList<bool> seen;
        for (int i = 0; i < 4; ++i)
            seen << model.steps()->data(model.steps()->index(i), Qt::UserRole + 4).toBool();
        QCOMPARE(seen, marked);
        // Only the last step has no rail.
        QVERIFY(!model.steps()->data(model.steps()->index(2), Qt::UserRole + 5).toBool());
        QVERIFY(model.steps()->data(model.steps()->index(3), Qt::UserRole + 5).toBool());
    }

    void anEmptyStepListStillRunsItsClock()
    {
        Testing::ManualClock clock;
        WidgetHost host;
        host.setClock(&clock);
        host.setReduceMotion(false);
        StepsPayload payload;
        payload.createdAt = WidgetStamp::now(clock);
        StepsModel model(payload, &host);
        QVERIFY(model.isEmpty());
        model.start();
        QVERIFY(model.entry().isRunning());
        clock.advance(720ms);
        QVERIFY(!model.entry().isRunning());
        QCOMPARE(StepsModel::contentWidth(300), 380.0);
        QCOMPARE(StepsModel::contentWidth(800), 560.0);
    }

    // The table.

    void columnWidths_data()
    {
        QTest::addColumn<Doubles>("natural");
        QTest::addColumn<double>("available");
        QTest::addColumn<Doubles>("expected");
        QTest::newRow("surplus shared by width") << Doubles{30, 100, 300} << 440.0 << Doubles{69.143, 127.810, 243.048};
        QTest::newRow("pinned over two passes")
            << Doubles{200, 200, 200, 20, 20, 20} << 380.0 << Doubles{68.667, 68.667, 68.667, 58, 58, 58};
        QTest::newRow("too wide for the minimum widths")
            << Doubles{200, 200, 200, 200, 200, 200, 200} << 380.0 << Doubles{214, 214, 214, 214, 214, 214, 214};
        QTest::newRow("exactly the sum") << Doubles{100, 100} << 244.0 << Doubles{122, 122};
        // Five columns pad by 14: 58 each fits 300 after shrinking.
        QTest::newRow("five columns shrink") << Doubles{100, 100, 100, 100, 100} << 300.0
                                             << Doubles{60, 60, 60, 60, 60};
        // Three passes: the two narrowest pin first, the next one on the
        // second pass, and the widest takes what is left.
        QTest::newRow("pinned over three passes")
            << Doubles{210, 128, 78, 44} << 300.0 << Doubles{102, 66, 66, 66};
    }

    void columnWidths()
    {
        QFETCH(Doubles, natural);
        QFETCH(double, available);
        QFETCH(Doubles, expected);
        const QList<double> widths = TableMetrics::columnWidths(tableOf(natural), available, 44, 210, fixedAdvance());
        QVERIFY2(nearAll(widths, expected), qPrintable(describe(widths)));
        if (available >= 58 * double(natural.size()))
            QVERIFY(near(total(widths), available, 1e-6));
    }

    void columnWidthsMeasureEveryContent()
    {
        TablePayload payload;
        payload.columns = {QStringLiteral("Name"), QStringLiteral("x")};
        payload.rows = {{QUuid::createUuid(), {{QStringLiteral("ab"), QStringLiteral("a note that is long")},
                                               {QStringLiteral("y"), std::nullopt},
                                               // Beyond the last column: not measured.
                                               {QString(300, QLatin1Char('z')), std::nullopt}}},
                        // A shorter row adds nothing to the second column.
                        {QUuid::createUuid(), {{QStringLiteral("abc"), std::nullopt}}}};
        // Each kind of text at its own advance: the note decides column 0.
        const auto measure = [](const QString &text, TableMetrics::Text kind) {
            const double advance = kind == TableMetrics::Text::note ? 5.5 : kind == TableMetrics::Text::cell ? 7 : 6;
            return double(text.size()) * advance;
        };
        // Natural widths are rounded up: 19 × 5.5 = 104.5 → 105; "x" and "y"
        // take the minimum. Wide enough for no sharing: offered their sum.
        const QList<double> widths = TableMetrics::columnWidths(payload, 105 + 22 + 44 + 22, 44, 210, measure);
        QCOMPARE(widths, (QList<double>{127, 66}));
        QVERIFY(TableMetrics::columnWidths(TablePayload{}, 440, 44, 210, measure).isEmpty());
        // Five columns pad by 14, four by 22.
        QCOMPARE(TableMetrics::columnWidths(tableOf({10, 10, 10, 10}), 0, 44, 210, fixedAdvance()).first(), 66.0);
        QCOMPARE(TableMetrics::columnWidths(tableOf({10, 10, 10, 10, 10}), 0, 44, 210, fixedAdvance()).first(), 58.0);
        QCOMPARE(TableMetrics::cellPadding(4), 11.0);
        QCOMPARE(TableMetrics::cellPadding(5), 7.0);
    }

    void theTablesPreferredWidth()
    {
        QCOMPARE(tableOf({10}, 3).preferredWidth(), std::optional<double>());
        QCOMPARE(tableOf({10}, 4).preferredWidth(), std::optional<double>(620));
        QCOMPARE(tableOf({10}, 6).preferredWidth(), std::optional<double>(620));
        QCOMPARE(tableOf({10}, 7).preferredWidth(), std::optional<double>(900));
        const NotchWidget widget = NotchWidget::make(tableOf({10}, 7));
        QCOMPARE(widget.kind, QStringLiteral("TablePayload"));
        QCOMPARE(widget.preferredWidth, std::optional<double>(900));
        QVERIFY(!widget.replacesRepeats);
    }

    void cellsFillInOrder()
    {
        // Three columns, four rows: fifteen cells, 0.13 s apart.
        TableFill fill{0, 3, 4};
        QVERIFY(near(fill.stagger(), 0.13));
        fill.elapsed = 0.54;
        QCOMPARE(fill.progress(0, 2), 0.0);
        fill.elapsed = 1.09;
        QVERIFY(near(fill.progress(0, 2), 1));
        // The first body row's first cell comes right after the header's last.
        fill.elapsed = 0.67 + 0.275;
        QVERIFY(near(fill.progress(1, 0), 0.875));
        QVERIFY(fill.progress(0, 2) > fill.progress(1, 0));
        QVERIFY(fill.progress(1, 0) > fill.progress(1, 1));
        QVERIFY(near(fill.endTime(), 2.65));
        // Ten columns, twenty rows: the lower clamp.
        const TableFill large{0, 10, 20};
        QVERIFY(near(large.stagger(), 0.045));
        QVERIFY(near(large.endTime(), 0.045 * 209 + 0.83));
        QCOMPARE((TableFill{infinity, 3, 4}.progress(4, 2)), 1.0);
    }

    void anEmptyTableRunsNoClock()
    {
        Testing::ManualClock clock;
        WidgetHost host;
        host.setClock(&clock);
        host.setReduceMotion(false);
        TablePayload payload;
        payload.columns = {QStringLiteral("A")};
        payload.createdAt = WidgetStamp::now(clock);
        TableModel model(payload, &host);
        QVERIFY(model.isEmpty());
        model.start();
        QVERIFY(!model.entry().isRunning());
        // Widths are laid out for at least 380 points.
        host.setWidgetContentWidth(300);
        QCOMPARE(model.viewportWidth(), 380.0);
    }

    // The tiles.

    void tileHeightsAndColours()
    {
        QCOMPARE(TilesModel::tileHeight(false), 83.0);
        QCOMPARE(TilesModel::tileHeight(true), 100.0);
        QCOMPARE(TilesModel::symbolColor(QStringLiteral("star.fill")), QColor::fromRgbF(1, 0.78f, 0.24f));
        QCOMPARE(TilesModel::symbolColor(QStringLiteral("star")), QColor::fromRgbF(1, 0.78f, 0.24f));
        QCOMPARE(TilesModel::symbolColor(QStringLiteral("mappin")), Palette::withOpacity(Qt::white, 0.45));
        QCOMPARE(TilesModel::tileOpacity(false, true, true), 0.0);
        QCOMPARE(TilesModel::tileOpacity(true, true, true), 0.72);
        QCOMPARE(TilesModel::tileOpacity(true, true, false), 1.0);
        QCOMPARE(TilesModel::borderOpacity(true, true), 0.26);
        QCOMPARE(TilesModel::borderOpacity(true, false), 0.13);
        QCOMPARE(TilesModel::arrowOpacity(true), 0.78);
        QCOMPARE(TilesModel::arrowOpacity(false), 0.34);

        TilesPayload plain;
        plain.tiles = {tile(), tile()};
        QVERIFY(!TilesModel(plain, nullptr).reserveFooter());
        TilesPayload oneFact;
        oneFact.tiles = {tile(), tile(QStringLiteral("4.5"), std::nullopt, QStringLiteral("star.fill"))};
        QVERIFY(TilesModel(oneFact, nullptr).reserveFooter());
        TilesPayload oneLink;
        oneLink.tiles = {tile(), tile(std::nullopt, QStringLiteral("https://example.com"))};
        QVERIFY(TilesModel(oneLink, nullptr).reserveFooter());
        // A symbol without a fact shows nothing.
        TilesPayload symbolOnly;
        symbolOnly.tiles = {tile(std::nullopt, std::nullopt, QStringLiteral("star.fill")), tile(QString())};
        const TilesModel model(symbolOnly, nullptr);
        QVERIFY(!model.reserveFooter());
        QCOMPARE(model.tiles()->data(model.tiles()->index(0), Qt::UserRole + 4).toString(), QString());
    }

    void tilesEnterOneAfterAnother()
    {
        Testing::ManualClock clock;
        WidgetHost host;
        host.setClock(&clock);
        host.setReduceMotion(false);
        TilesPayload payload;
        for (int i = 0; i < 10; ++i)
            payload.tiles << tile();
        TilesModel model(payload, &host);
        model.start();
        QVERIFY(near(toSeconds(TilesModel::entryDelay(9)), 1.03, 1e-6));
        QVERIFY(!model.isShown(0));
        clock.advance(220ms);
        QVERIFY(model.isShown(0));
        QVERIFY(!model.isShown(1));
        clock.advance(90ms);
        QVERIFY(model.isShown(1));
        clock.advance(seconds(1.03 - 0.31 - 0.001));
        QVERIFY(!model.isShown(9));
        clock.advance(2ms);
        QVERIFY(model.isShown(9));
        // With reduce motion every tile stands at once.
        host.setReduceMotion(true);
        const TilesModel still(payload, &host);
        QVERIFY(still.isShown(0) && still.isShown(9));
    }

    void onlyWebAddressesOpen_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com/film?id=3" << true;
        QTest::newRow("http") << "http://example.com" << true;
        QTest::newRow("scheme in capitals") << "HTTPS://Example.com/a" << true;
        QTest::newRow("a local file") << "file:///etc/passwd" << false;
        QTest::newRow("a file with a host") << "file://host/etc/passwd" << false;
        QTest::newRow("a script") << "javascript:alert(1)" << false;
        QTest::newRow("mail") << "mailto:someone@example.com" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("no scheme") << "example.com" << false;
        QTest::newRow("spaces") << "https://exa mple.com" << false;
        QTest::newRow("empty") << "" << false;
    }

    void onlyWebAddressesOpen()
    {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        QCOMPARE(TilesModel::openableLink(link).has_value(), opens);
        QVERIFY(!TilesModel::openableLink(std::nullopt));
    }

    // The weather card.

    void theDaysFollowThePlacesCalendar_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("shortNames");
        QTest::addColumn<QStringList>("titles");
        // Auckland is 13 hours ahead in March; the forecast starts on the
        // 17th there and runs nine days.
        const QString nbsp = QStringLiteral("\u202F");
        QTest::newRow("a minute before the place's midnight")
            << QDateTime(QDate(2026, 3, 18), QTime(10, 59), QTimeZone::utc()) << "en_US"
            << QStringList{"Today", "Thu", "Fri", "Sat", "Sun", "Mon", "Tue"}
            << QStringList{"Today, 11:59" + nbsp + "PM", "Thursday", "Friday", "Saturday", "Sunday", "Monday",
                           "Tuesday"};
        QTest::newRow("just after the place's midnight")
            << QDateTime(QDate(2026, 3, 18), QTime(11, 1), QTimeZone::utc()) << "en_US"
            << QStringList{"Today", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"}
            << QStringList{"Today, 12:01" + nbsp + "AM", "Friday", "Saturday", "Sunday", "Monday", "Tuesday",
                           "Wednesday"};
        QTest::newRow("in German") << QDateTime(QDate(2026, 3, 18), QTime(11, 1), QTimeZone::utc()) << "de_DE"
                                   << QStringList{"Today", "Fr", "Sa", "So", "Mo", "Di", "Mi"}
                                   << QStringList{"Today, 00:01", "Freitag", "Samstag", "Sonntag", "Montag",
                                                  "Dienstag", "Mittwoch"};
    }

    void theDaysFollowThePlacesCalendar()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, locale);
        const QTimeZone auckland("Pacific/Auckland");
        QList<WeatherDay> days;
        for (int d = 17; d <= 25; ++d)
            days << forecast(QDate(2026, 3, d), auckland, d, d, d - 10);
        Testing::ManualClock clock(now);
        const WeatherPayload payload =
            WeatherPayload::make(reading(auckland, now, days), WidgetStamp::now(clock), QLocale(locale));
        QTEST(shortNames(payload), "shortNames");
        QTEST(titles(payload), "titles");
        // Today is the reading's; the others their forecast's, by day.
        const WeatherPayload::Day &today = payload.days.first();
        QCOMPARE(today.code, 1);
        QCOMPARE(today.isDay, false);
        QCOMPARE(today.temperature, 21.5);
        QCOMPARE(today.high, 23.0);
        QCOMPARE(today.low, 14.0);
        const WeatherPayload::Day &next = payload.days[1];
        QVERIFY(next.isDay);
        QCOMPARE(next.temperature, next.high);
        QCOMPARE(payload.unit, QStringLiteral("C"));
        QCOMPARE(payload.place, QStringLiteral("Auckland"));
    }

    void shortAndLongForecasts()
    {
        const QTimeZone zone("Europe/Berlin");
        const QDateTime now(QDate(2026, 6, 3), QTime(9, 0), QTimeZone::utc());
        Testing::ManualClock clock(now);
        // Only today, or nothing at all: one tab.
        WeatherPayload payload = WeatherPayload::make(
            reading(zone, now, {forecast(QDate(2026, 6, 3), zone)}), WidgetStamp::now(clock));
        QCOMPARE(shortNames(payload), QStringList{QStringLiteral("Today")});
        payload = WeatherPayload::make(reading(zone, now, {}), WidgetStamp::now(clock));
        QCOMPARE(shortNames(payload), QStringList{QStringLiteral("Today")});
        // Days before or on today are dropped, the rest kept in the
        // reading's order, at most six.
        const QList<WeatherDay> days{forecast(QDate(2026, 6, 2), zone), forecast(QDate(2026, 6, 3), zone),
                                     forecast(QDate(2026, 6, 5), zone), forecast(QDate(2026, 6, 4), zone),
                                     forecast(QDate(2026, 6, 6), zone), forecast(QDate(2026, 6, 7), zone),
                                     forecast(QDate(2026, 6, 8), zone), forecast(QDate(2026, 6, 9), zone),
                                     forecast(QDate(2026, 6, 10), zone)};
        payload = WeatherPayload::make(reading(zone, now, days), WidgetStamp::now(clock));
        QCOMPARE(shortNames(payload), (QStringList{"Today", "Fri", "Thu", "Sat", "Sun", "Mon", "Tue"}));
        // The record's time is the moment it was made.
        QCOMPARE(payload.createdAt.continuous, clock.continuousNow());
        const NotchWidget widget = NotchWidget::make(payload);
        QCOMPARE(widget.kind, QStringLiteral("WeatherPayload"));
        QCOMPARE(widget.preferredHeight, std::optional<double>(276));
        QVERIFY(widget.replacesRepeats);
    }

    void temperaturesRoundHalfAwayFromZero_data()
    {
        QTest::addColumn<double>("temperature");
        QTest::addColumn<QString>("text");
        QTest::newRow("half up") << 21.5 << "22";
        QTest::newRow("just below half") << 21.49 << "21";
        QTest::newRow("negative half") << -0.5 << "-1";
        QTest::newRow("negative below half") << -0.4 << "0";
        QTest::newRow("minus twelve") << -12.0 << "-12";
        QTest::newRow("large") << 9.0e18 << "9000000000000000000";
        QTest::newRow("not a number") << notANumber << "–";
        QTest::newRow("infinite") << infinity << "–";
        QTest::newRow("minus infinity") << -infinity << "–";
        QTest::newRow("beyond 64 bits") << 1.0e19 << "–";
        QTest::newRow("below 64 bits") << -1.0e19 << "–";
    }

    void temperaturesRoundHalfAwayFromZero()
    {
        QFETCH(double, temperature);
        QTEST(WeatherText::integer(temperature), "text");
    }

    void labelsAndTheChosenDay()
    {
        WeatherPayload payload;
        payload.place = QStringLiteral("Oslo");
        payload.days = {{QStringLiteral("Today"), QStringLiteral("Today, 9:00 AM"), 0, true, 21.5, 23, notANumber},
                        {QStringLiteral("Tue"), QStringLiteral("Tuesday"), 63, true, 18, 18, 9}};
        QCOMPARE(WeatherText::cardLabel(payload.place), QStringLiteral("Weather for Oslo"));
        QCOMPARE(WeatherText::tabLabel(payload.days[1]), QStringLiteral("Tuesday, Rain, high 18, low 9"));
        QCOMPARE(WeatherText::tabLabel(payload.days[0]), QStringLiteral("Today, 9:00 AM, Clear, high 23, low –"));
        QCOMPARE(WeatherModel::day(payload, 1).shortName, QStringLiteral("Tue"));
        QCOMPARE(WeatherModel::day(payload, 2).shortName, QStringLiteral("Today"));
        QCOMPARE(WeatherModel::day(payload, -1).shortName, QStringLiteral("Today"));

        WeatherModel model(payload, nullptr);
        QCOMPARE(model.temperatureText(), QStringLiteral("22"));
        QCOMPARE(model.lowText(), QStringLiteral("–"));
        QCOMPARE(model.skyName(), QStringLiteral("clear"));
        model.select(1);
        QCOMPARE(model.selected(), 1);
        QCOMPARE(model.condition(), QStringLiteral("Rain"));
        QCOMPARE(model.symbolName(), QStringLiteral("rain"));
        QCOMPARE(model.dayTitle(), QStringLiteral("Tuesday"));
        // The chosen tab, or one that does not exist, changes nothing.
        int changes = 0;
        connect(&model, &WeatherModel::selectedChanged, this, [&] { ++changes; });
        model.select(1);
        model.select(7);
        model.select(-1);
        QCOMPARE(changes, 0);
    }

    void aCardArrivesOnlyWithinItsFirstSecond()
    {
        Testing::ManualClock clock;
        WidgetHost host;
        host.setClock(&clock);
        WeatherPayload payload;
        payload.days = {{QStringLiteral("Today"), QStringLiteral("Today"), 0, true, 1, 1, 1}};
        payload.createdAt = WidgetStamp::now(clock);
        clock.advance(999ms);
        QVERIFY(!WeatherModel(payload, &host).arrived());
        clock.advance(1ms);
        QVERIFY(WeatherModel(payload, &host).arrived());
        // Setting the calendar back does not make an old card new.
        clock.setWallNow(payload.createdAt.wall.addSecs(-3600));
        QVERIFY(WeatherModel(payload, &host).arrived());
    }

    // The sky and the symbols.

    void everyCodeHasASymbolAndASky_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("isDay");
        QTest::addColumn<WeatherSymbol>("symbol");
        QTest::addColumn<WeatherSky>("sky");
        using S = WeatherSymbol;
        using K = WeatherSky;
        const auto both = [](int code, S symbol, K sky) {
            QTest::addRow("%d by day", code) << code << true << symbol << sky;
            QTest::addRow("%d at night", code) << code << false << symbol << sky;
        };
        const auto apart = [](int code, S daySymbol, K daySky, S nightSymbol, K nightSky) {
            QTest::addRow("%d by day", code) << code << true << daySymbol << daySky;
            QTest::addRow("%d at night", code) << code << false << nightSymbol << nightSky;
        };
        apart(0, S::sun, K::clear, S::moon, K::night);
        apart(1, S::sun, K::clear, S::moon, K::night);
        apart(2, S::partlyDay, K::clear, S::partlyNight, K::night);
        both(3, S::cloud, K::cloudy);
        both(45, S::fog, K::cloudy);
        both(48, S::fog, K::cloudy);
        for (int code : {51, 53, 55, 56, 57, 61, 63, 65, 66, 67, 80, 81, 82})
            both(code, S::rain, K::rain);
        for (int code : {71, 73, 75, 77, 85, 86})
            both(code, S::snow, K::snow);
        for (int code : {95, 96, 99})
            both(code, S::storm, K::storm);
        for (int code : {4, 44, 50, 68, 70, 78, 79, 83, 84, 90, 94, 100, -1, std::numeric_limits<int>::min()})
            apart(code, S::cloud, K::cloudy, S::cloud, K::night);
    }

    void everyCodeHasASymbolAndASky()
    {
        QFETCH(int, code);
        QFETCH(bool, isDay);
        QTEST(WeatherSymbols::of(code, isDay), "symbol");
        QTEST(WeatherSkies::of(code, isDay), "sky");
    }

    void symbolsAndSkiesByName()
    {
        QCOMPARE(WeatherSymbols::tabName(WeatherSymbol::rain), QStringLiteral("cloud.rain"));
        QCOMPARE(WeatherSymbols::iconName(WeatherSymbol::rain), QStringLiteral("cloud"));
        QCOMPARE(WeatherSymbols::iconName(WeatherSymbol::storm), QStringLiteral("bolt"));
        QCOMPARE(WeatherSymbols::tabName(WeatherSymbol::storm), QStringLiteral("cloud.bolt"));
        QCOMPARE(WeatherSymbols::primaryColor(WeatherSymbol::storm), WeatherStyle::sun());
        QCOMPARE(WeatherSymbols::primaryColor(WeatherSymbol::partlyDay), QColor(Qt::white));
        for (int i = int(WeatherSymbol::sun); i <= int(WeatherSymbol::snow); ++i)
            QCOMPARE(WeatherSymbols::fromName(WeatherSymbols::name(WeatherSymbol(i))), std::optional(WeatherSymbol(i)));
        for (WeatherSky sky : WeatherSkies::all())
            QCOMPARE(WeatherSkies::fromName(WeatherSkies::name(sky)), std::optional(sky));
        QCOMPARE(WeatherSkies::gradient(WeatherSky::clear),
                 (QList<QColor>{QColor(31, 111, 209), QColor(47, 127, 219), QColor(59, 138, 224)}));
        QCOMPARE(WeatherStyle::sun(), QColor(255, 215, 94));
    }

    void lightningFlashesNearTheEndOfItsCycle_data()
    {
        QTest::addColumn<double>("phase");
        QTest::addColumn<double>("brightness");
        QTest::newRow("start") << 0.0 << 0.0;
        QTest::newRow("before the flash") << 0.86 << 0.0;
        QTest::newRow("rising") << 0.87 << 0.2;
        QTest::newRow("peak") << 0.88 << 0.4;
        QTest::newRow("falling") << 0.885 << 0.24;
        QTest::newRow("dip") << 0.89 << 0.08;
        QTest::newRow("second rise") << 0.9 << 0.19;
        QTest::newRow("second peak") << 0.91 << 0.3;
        QTest::newRow("fading") << 0.955 << 0.15;
        QTest::newRow("end") << 1.0 << 0.0;
        QTest::newRow("beyond") << 1.2 << 0.0;
        QTest::newRow("negative") << -0.1 << 0.0;
    }

    void lightningFlashesNearTheEndOfItsCycle()
    {
        QFETCH(double, phase);
        QFETCH(double, brightness);
        QVERIFY2(near(Lightning::brightness(phase), brightness), qPrintable(QString::number(Lightning::brightness(phase))));
    }

    void lightningAtChosenTimes()
    {
        QVERIFY(near(Lightning::at(6.16), 0.4));
        QVERIFY(near(Lightning::at(7 * 1000 + 6.16), 0.4, 1e-6));
        QCOMPARE(Lightning::at(0), 0.0);
        QCOMPARE(Lightning::at(5.9), 0.0);
    }

    void theBoltFlickers_data()
    {
        QTest::addColumn<double>("phase");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("scale");
        QTest::newRow("at rest") << 0.5 << 1.0 << 1.0;
        QTest::newRow("dimming") << 0.72 << 0.775 << 0.985;
        QTest::newRow("dimmest") << 0.74 << 0.55 << 0.97;
        QTest::newRow("snapping back") << 0.76 << 0.775 << 0.995;
        QTest::newRow("overshoot") << 0.78 << 1.0 << 1.02;
        QTest::newRow("settling") << 0.89 << 1.0 << 1.01;
        QTest::newRow("settled") << 1.0 << 1.0 << 1.0;
    }

    void theBoltFlickers()
    {
        QFETCH(double, phase);
        QFETCH(double, opacity);
        QFETCH(double, scale);
        const IdleMotion::Flicker f = IdleMotion::flicker(phase);
        QVERIFY(near(f.opacity, opacity) && near(f.scale, scale));
    }

    void idleMotionAtChosenTimes()
    {
        QCOMPARE(IdleMotion::at(WeatherSymbol::sun, 0), IdleMotion::Pose{});
        QVERIFY(near(IdleMotion::at(WeatherSymbol::sun, 7.5).rotation, 90));
        QVERIFY(near(IdleMotion::at(WeatherSymbol::sun, 30 * 100 + 7.5).rotation, 90, 1e-6));
        const IdleMotion::Pose snow = IdleMotion::at(WeatherSymbol::snow, 10);
        QVERIFY(near(snow.rotation, 90) && near(snow.offset, 3));
        const IdleMotion::Pose bolt = IdleMotion::at(WeatherSymbol::storm, 6 * 0.74);
        QVERIFY(near(bolt.opacity, 0.55) && near(bolt.scale, 0.97) && bolt.offset == 0 && bolt.rotation == 0);
        QVERIFY(near(IdleMotion::at(WeatherSymbol::cloud, 2).offset, 3));
        QVERIFY(near(IdleMotion::at(WeatherSymbol::rain, 6).offset, -3));
        QCOMPARE(IdleMotion::at(WeatherSymbol::rain, 6).rotation, 0.0);
        // The paused pose: nothing turned, nothing moved, the bolt whole.
        for (int i = int(WeatherSymbol::sun); i <= int(WeatherSymbol::snow); ++i)
            QCOMPARE(IdleMotion::at(WeatherSymbol(i), 0), IdleMotion::Pose{});
    }

    void rainDropsFallAndFade()
    {
        // At time 0 the first drop is at the top of its fall and invisible.
        std::array<RainDrops::Drop, 3> drops = RainDrops::at(0);
        QVERIFY(near(drops[0].offset, -2) && near(drops[0].opacity, 0));
        QVERIFY(near(drops[1].offset, 12 * 0.65 * 0.65 - 2) && near(drops[1].opacity, 0.5));
        QVERIFY(near(drops[2].offset, 12 * 0.09 - 2) && near(drops[2].opacity, 1));
        // Fading in over the first 0.3 of the cycle, out over the rest.
        drops = RainDrops::at(1.1 * 0.15);
        QVERIFY(near(drops[0].opacity, 0.5) && near(drops[0].offset, 12 * 0.0225 - 2));
        drops = RainDrops::at(1.1 * 0.93);
        QVERIFY(near(drops[0].opacity, 0.1) && near(drops[0].offset, 12 * 0.93 * 0.93 - 2));
    }

    void lightsBreatheInOppositePhases()
    {
        const QList<SkyLight> clear = SkyLight::lights(WeatherSky::clear);
        QCOMPARE(clear.size(), 2);
        const QSizeF canvas(440, 276);
        // At time 0 the negative period's patch is at its drifted, enlarged
        // end, the positive one's at rest.
        SkyLight::Placement first = clear[0].at(canvas, 0);
        SkyLight::Placement second = clear[1].at(canvas, 0);
        QVERIFY(near(first.centre.x(), 0.04 * 440 + 18) && near(first.centre.y(), 0.78 * 276 - 10.8));
        QVERIFY(near(first.size.width(), 324) && near(first.radius, 162));
        QVERIFY(near(second.centre.x(), 0.98 * 440) && near(second.centre.y(), 1.02 * 276));
        QVERIFY(near(second.size.width(), 260));
        // Sixteen seconds on, the positive one has come to its end.
        second = clear[1].at(canvas, 16);
        QVERIFY(near(second.centre.x(), 0.98 * 440 + 18) && near(second.size.width(), 280.8));
        QVERIFY(near(clear[0].swell(20.8), 0));
        QVERIFY(near(clear[1].swell(8), 0.5));
        // Large display times keep their precision.
        QVERIFY(near(clear[1].swell(32.0 * 30000000 + 16), 1, 1e-6));
        const QList<SkyLight> cloudy = SkyLight::lights(WeatherSky::cloudy);
        QCOMPARE(cloudy.size(), 2);
        QCOMPARE(cloudy[1].size, QSizeF(260, 160));
        QCOMPARE(SkyLight::lights(WeatherSky::storm).size(), 1);
    }

    void streaksFlakesAndStarsAtChosenTimes()
    {
        const QSizeF canvas(440, 276);
        Streaks::Streak s = Streaks::at(0, canvas, 0);
        QVERIFY(near(s.head.x(), 0) && near(s.head.y(), -24));
        QVERIFY(near(s.tail.x(), -0.13917310096006544 * 12) && near(s.tail.y(), -24 + 0.9902680687415704 * 12));
        // Streak 1 at 0.4 s: phase frac(0.5 + 0.618), its column 39 %.
        s = Streaks::at(1, canvas, 0.4);
        const double p = 0.5 + 0.618 - 1;
        QVERIFY(near(s.head.x(), 440 * 0.39 - 50 * p * 276 / 300, 1e-6));
        QVERIFY(near(s.head.y(), 336 * p - 24, 1e-6));
        QVERIFY(near(s.tail.y() - s.head.y(), 0.9902680687415704 * 19));

        Flakes::Flake flake = Flakes::at(0, canvas, 0);
        QVERIFY(near(flake.centre.x(), 0) && near(flake.centre.y(), -8) && near(flake.radius, 1.2));
        flake = Flakes::at(2, canvas, 1);
        const double fp = 0.236 + 1 / 4.6;
        QVERIFY(near(flake.centre.x(), 8 * std::sin(3.4) + 440 * 0.82, 1e-6));
        QVERIFY(near(flake.centre.y(), 292 * fp - 8, 1e-6) && near(flake.radius, 2.4));

        Stars::Star star = Stars::at(0, canvas, 0);
        QVERIFY(near(star.centre.x(), 440 * 0.11) && near(star.centre.y(), 276 * 0.07));
        QVERIFY(near(star.radius, 1.3) && near(star.opacity, 0.25 + 0.55 * 0.5));
        star = Stars::at(1, canvas, std::numbers::pi / 2.4);
        QVERIFY(near(star.centre.x(), 440 * 0.64) && near(star.centre.y(), 276 * 0.36) && near(star.radius, 0.8));
        QVERIFY(near(star.opacity, 0.25 + 0.55 * (0.5 + 0.5 * std::sin(std::numbers::pi / 2 + 1.7)), 1e-9));
    }
};

QTEST_MAIN(ResultWidgetsTest)
#include "ResultWidgetsTest.moc"
