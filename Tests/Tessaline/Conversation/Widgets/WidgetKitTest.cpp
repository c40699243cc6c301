// The widget kit's shared rules: number texts, accents, count texts, the
// hints each kind of record asks for, the staggered reveal, and the entry
// clock on a manual clock.
#include "ManualClock.h"

#include "Tessaline/Conversation/Widgets/AppCatalogWidget.h"
#include "Tessaline/Conversation/Widgets/AppConnectionWidget.h"
#include "Tessaline/Conversation/Widgets/BarWidgets.h"
#include "Tessaline/Conversation/Widgets/CalendarGridWidgets.h"
#include "Tessaline/Conversation/Widgets/CalendarWidgets.h"
#include "Tessaline/Conversation/Widgets/ChartAccent.h"
#include "Tessaline/Conversation/Widgets/ChartWidgets.h"
#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"
#include "Tessaline/Conversation/Widgets/PieWidgets.h"
#include "Tessaline/Conversation/Widgets/ProgressWidgets.h"
#include "Tessaline/Conversation/Widgets/SingleLineText.h"
#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Conversation/Widgets/WidgetNumber.h"
#include "Tessaline/Conversation/Widgets/WidgetStyle.h"
#include "Tessaline/Kit/Palette.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Tessaline;
using namespace std::chrono_literals;

using Hint = std::optional<double>;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

class WidgetKitTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void numbersRead_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");

        const QString us = QStringLiteral("en_US");
        const auto row = [&](const char *name, const char *operation, double value, const char *unit, bool compact,
                             const char *expected, const QString &locale = QStringLiteral("en_US")) {
            QTest::newRow(name) << QString::fromLatin1(operation) << value << QString::fromUtf8(unit) << compact
                                << locale << QString::fromUtf8(expected);
        };
        row("zero", "format", 0, "", false, "0");
        row("whole", "format", 7, "", false, "7");
        row("one decimal kept", "format", 7.5, "", false, "7.5");
        row("two decimals below ten", "format", 3.14159, "", false, "3.14");
        row("one decimal below a hundred", "format", 12.34, "", false, "12.3");
        row("rounds up to a hundred", "format", 99.96, "", false, "100");
        row("none from a hundred", "format", 150.7, "", false, "151");
        row("grouped", "format", 1234.4, "", false, "1,234");
        row("below the compact threshold", "format", 9999, "", true, "9,999");
        row("compact thousands", "format", 12345, "", true, "12k");
        row("not compact", "format", 12345, "", false, "12,345");
        row("compact half to even down", "format", 12500, "", true, "12k");
        row("compact half to even up", "format", 13500, "", true, "14k");
        row("no millions", "format", 1234567, "", true, "1235k");
        row("compact negative", "format", -25000, "", true, "-25k");
        row("sign before the currency", "format", -1234, "$", false, "-$1,234");
        row("compact euro", "format", 48000, "€", true, "€48k");
        row("suffix brings its space", "format", 5, " GB", false, "5 GB");
        row("percent suffix", "format", 42, "%", false, "42%");
        row("a prefix with a space is a suffix", "format", 5, "$ ", false, "5$ ");
        row("two-letter currency", "format", 12, "R$", false, "R$12");
        row("a negative zero", "format", -0.0, "", false, "0");
        row("German groups with points", "format", 1234.4, "", false, "1.234", QStringLiteral("de_DE"));
        row("German decimal comma", "format", 7.5, "", false, "7,5", QStringLiteral("de_DE"));
        row("German compact stays printf", "format", 12345, "", true, "12k", QStringLiteral("de_DE"));
        row("tick in thousands", "axisTick", 2500, "", false, "2.5k");
        row("tick with prefix", "axisTick", 3000, "$", false, "$3k");
        row("negative tick", "axisTick", -1500, "", false, "-1.5k");
        row("negative tick keeps the prefix first", "axisTick", -2000, "$", false, "$-2k");
        row("tick not a multiple of a hundred", "axisTick", 1250, "", false, "1,250");
        row("tick below a thousand", "axisTick", 800, "", false, "800");
        row("tick with a suffix", "axisTick", 12.5, " GB", false, "12.5 GB");
        row("German tick keeps its point", "axisTick", 2500, "", false, "2.5k", QStringLiteral("de_DE"));
        row("percent rounds", "percent", 0.256, "", false, "26%");
        row("percent half away from zero", "percent", 0.125, "", false, "13%");
        row("negative percent half away", "percent", -0.125, "", false, "-13%");
        row("above a hundred", "percent", 1.5, "", false, "150%");
        row("a negative zero percent", "percent", -0.004, "", false, "0%");
        // Numbers that overflowed (a JSON number too large for a double) or
        // that no integer holds.
        row("infinite value", "format", infinity, "$", false, "–");
        row("infinite compact", "format", -infinity, "", true, "–");
        row("not a number", "format", std::nan(""), "", false, "–");
        row("infinite tick", "axisTick", infinity, "", false, "–");
        row("infinite percent", "percent", infinity, "", false, "–");
        row("percent beyond 64 bits", "percent", 1e30, "", false, "–");
        row("huge compact", "format", 1e21, "", true, "1000000000000000000k");
    }
    void numbersRead()
    {
        QFETCH(QString, operation);
        QFETCH(double, value);
        QFETCH(QString, unit);
        QFETCH(bool, compact);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        QString text;
        if (operation == QLatin1String("format"))
            text = WidgetNumber::format(value, unit, compact);
        else if (operation == QLatin1String("axisTick"))
            text = WidgetNumber::axisTick(value, unit);
        else
            text = WidgetNumber::percent(value);
        QCOMPARE(text, expected);
    }

    void amountsAreCountedFinite()
    {
        QCOMPARE(WidgetNumber::countedAmount(infinity), 0.0);
        QCOMPARE(WidgetNumber::countedAmount(std::nan("")), 0.0);
        QCOMPARE(WidgetNumber::countedAmount(-12.5), -12.5);
        QCOMPARE(WidgetNumber::countedAmount(1e308), 1e308);
        // Headroom on the largest amounts stays finite where they are placed.
        QVERIFY(std::isfinite(WidgetNumber::plottedAmount(std::numeric_limits<double>::max()) * 1.06 * 2));
        QCOMPARE(WidgetNumber::plottedAmount(-infinity), 0.0);
    }

    void accentsFromWords_data()
    {
        QTest::addColumn<std::optional<QString>>("word");
        QTest::addColumn<ChartAccent>("accent");
        QTest::newRow("green") << std::optional(QStringLiteral("green")) << ChartAccent::positive;
        QTest::newRow("mixed-case up") << std::optional(QStringLiteral("uP")) << ChartAccent::positive;
        QTest::newRow("green and a blank") << std::optional(QStringLiteral("green ")) << ChartAccent::neutral;
        QTest::newRow("red") << std::optional(QStringLiteral("RED")) << ChartAccent::negative;
        QTest::newRow("down") << std::optional(QStringLiteral("down")) << ChartAccent::negative;
        QTest::newRow("orange") << std::optional(QStringLiteral("Orange")) << ChartAccent::amber;
        QTest::newRow("yellow") << std::optional(QStringLiteral("yellow")) << ChartAccent::amber;
        QTest::newRow("purple") << std::optional(QStringLiteral("purple")) << ChartAccent::violet;
        QTest::newRow("blue") << std::optional(QStringLiteral("blue")) << ChartAccent::neutral;
        QTest::newRow("teal") << std::optional(QStringLiteral("teal")) << ChartAccent::neutral;
        QTest::newRow("empty") << std::optional(QString()) << ChartAccent::neutral;
        QTest::newRow("no word") << std::optional<QString>() << ChartAccent::neutral;
    }
    void accentsFromWords()
    {
        QFETCH(std::optional<QString>, word);
        QFETCH(ChartAccent, accent);
        QCOMPARE(ChartAccents::fromWord(word), accent);
    }

    void accentsCycleAndDraw()
    {
        QVERIFY(!ChartAccents::fromRawValue(QStringLiteral("Positive")));
        QCOMPARE(ChartAccents::fromRawValue(QStringLiteral("violet")), std::optional(ChartAccent::violet));
        QCOMPARE(ChartAccents::rawValue(ChartAccent::amber), QStringLiteral("amber"));
        const QList<ChartAccent> cycle{ChartAccent::neutral, ChartAccent::amber,  ChartAccent::violet,
                                       ChartAccent::positive, ChartAccent::negative, ChartAccent::neutral,
                                       ChartAccent::amber};
        for (qsizetype i = 0; i < cycle.size(); ++i)
            QCOMPARE(ChartAccents::forSeries(i), cycle[i]);
        QCOMPARE(ChartAccents::color(ChartAccent::positive), Palette::spring());
        QCOMPARE(ChartAccents::color(ChartAccent::neutral), Palette::azure());
        QCOMPARE(ChartAccents::color(ChartAccent::negative), QColor::fromRgbF(1.0f, 0.42f, 0.42f));
        QCOMPARE(ChartAccents::color(ChartAccent::amber), QColor::fromRgbF(0.98f, 0.68f, 0.18f));
        QCOMPARE(ChartAccents::color(ChartAccent::violet), QColor::fromRgbF(0.6f, 0.47f, 0.98f));
    }

    void countTexts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("noun");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("one") << qint64(1) << QStringLiteral("file") << std::optional(QStringLiteral("1 file"));
        QTest::newRow("several") << qint64(3) << QStringLiteral("event") << std::optional(QStringLiteral("3 events"));
        QTest::newRow("zero") << qint64(0) << QStringLiteral("event") << std::optional<QString>();
        QTest::newRow("negative") << qint64(-2) << QStringLiteral("event") << std::optional<QString>();
    }
    void countTexts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, noun);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(WidgetCount::of(count, noun), text);
    }

    void everyKindAsksForItsHints_data()
    {
        QTest::addColumn<NotchWidget>("widget");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Hint>("width");
        QTest::addColumn<Hint>("height");
        QTest::addColumn<bool>("replaces");
        QTest::addColumn<bool>("hides");

        CalendarGridPayload month;
        month.year = 2026;
        month.month = 3;
        QTest::newRow("catalogue") << NotchWidget::make(AppCatalogPayload{}) << "AppCatalogPayload" << Hint(580)
                                   << Hint(440) << true << true;
        QTest::newRow("connection") << NotchWidget::make(AppConnectionPayload{}) << "AppConnectionPayload"
                                    << Hint(520) << Hint() << true << true;
        QTest::newRow("action review") << NotchWidget::make(ManagedActionPayload{}) << "ManagedActionPayload"
                                       << Hint(540) << Hint() << true << false;
        QTest::newRow("calendar draft") << NotchWidget::make(CalendarComposePayload{}) << "CalendarComposePayload"
                                        << Hint() << Hint() << false << false;
        QTest::newRow("bars") << NotchWidget::make(BarsPayload{}) << "BarsPayload" << Hint() << Hint() << false << false;
        QTest::newRow("progress") << NotchWidget::make(ProgressPayload{}) << "ProgressPayload" << Hint() << Hint()
                                  << false << false;
        QTest::newRow("line chart") << NotchWidget::make(ChartPayload{}) << "ChartPayload" << Hint() << Hint() << false
                                    << false;
        QTest::newRow("month grid") << NotchWidget::make(month) << "CalendarGridPayload" << Hint()
                                    << month.preferredResultHeight() << false << false;
        QTest::newRow("donut") << NotchWidget::make(PiePayload{}) << "PiePayload" << Hint() << Hint() << false << false;
    }
    void everyKindAsksForItsHints()
    {
        QFETCH(NotchWidget, widget);
        QFETCH(QString, kind);
        QFETCH(Hint, width);
        QFETCH(Hint, height);
        QFETCH(bool, replaces);
        QFETCH(bool, hides);
        QCOMPARE(widget.kind, kind);
        QCOMPARE(widget.preferredWidth, width);
        QCOMPARE(widget.preferredHeight, height);
        QCOMPARE(widget.replacesRepeats, replaces);
        QCOMPARE(widget.hidesSearchInput, hides);
        QVERIFY(!widget.id.isNull());
    }

    void oneRecordMakesTwoWidgets()
    {
        const BarsPayload record;
        const NotchWidget first = NotchWidget::make(record);
        const NotchWidget second = NotchWidget::make(record);
        QVERIFY(first.id != second.id);
        // A copy keeps its identity.
        const NotchWidget copy = first;
        QCOMPARE(copy.id, first.id);
    }

    // A text of several lines in a one-line field: shown with a space for
    // each break, and an edit of the field taken back with the breaks of
    // the parts it left alone.
    void aOneLineFieldKeepsTheBreaksItDoesNotTouch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<QString>("edited");
        const QString plan = QStringLiteral("plan\nbring the slides");
        QTest::newRow("untouched") << plan << "plan bring the slides" << plan;
        QTest::newRow("typed at the end") << plan << "plan bring the slides now" << "plan\nbring the slides now";
        QTest::newRow("typed at the start") << plan << "A plan bring the slides" << "A plan\nbring the slides";
        QTest::newRow("a word changed after the break") << plan << "plan bring the notes" << "plan\nbring the notes";
        QTest::newRow("the break's space deleted") << plan << "planbring the slides" << "planbring the slides";
        // The space before "bring" is the break's and stays one.
        QTest::newRow("a word after the break deleted") << plan << "plan the slides" << "plan\nthe slides";
        QTest::newRow("across the break") << plan << "plaXng the slides" << "plaXng the slides";
        QTest::newRow("everything replaced") << plan << "Review" << "Review";
        QTest::newRow("a space typed beside the break") << "a\nb" << "a  b" << "a\n b";
        QTest::newRow("carriage return and line feed") << "a\r\nb" << "a  b!" << "a\r\nb!";
        QTest::newRow("separators") << QStringLiteral("a\u2028b\u2029c") << "a b c." << QStringLiteral("a\u2028b\u2029c.");
        QTest::newRow("emptied") << plan << "" << "";
        QTest::newRow("from nothing") << "" << "Plan" << "Plan";
    }
    void aOneLineFieldKeepsTheBreaksItDoesNotTouch()
    {
        QFETCH(QString, text);
        QFETCH(QString, fieldText);
        QFETCH(QString, edited);
        QCOMPARE(SingleLineText::shown(text).size(), text.size());
        QVERIFY(!SingleLineText::shown(text).contains(u'\n') && !SingleLineText::shown(text).contains(u'\r'));
        QCOMPARE(SingleLineText::edited(text, fieldText), edited);
        QCOMPARE(SingleLineText::shown(edited), fieldText);
    }

    void elementsEnterInReadingOrder_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<double>("delay");
        QTest::newRow("icon") << 0 << 0.0;
        QTest::newRow("content") << 3 << 0.165;
        QTest::newRow("last delayed step") << 8 << 0.44;
        QTest::newRow("beyond") << 20 << 0.44;
        QTest::newRow("negative") << -1 << 0.0;
    }
    void elementsEnterInReadingOrder()
    {
        QFETCH(int, step);
        QFETCH(double, delay);
        QCOMPARE(WidgetStyle::revealDelaySeconds(step), delay);
        QCOMPARE(WidgetStyle::revealDelay(step), int(std::lround(delay * 1000)));
        const SpringCurve curve = WidgetStyle::revealCurve();
        QCOMPARE(curve.response, 0.45);
        QCOMPARE(curve.dampingFraction, 0.86);
        QVERIFY(curve.duration > 300 && curve.duration < 1500);
        QCOMPARE(curve.easing.valueForProgress(1), 1.0);
    }

    void theEntryClockTicksUntilItsEnd()
    {
        Testing::ManualClock clock;
        WidgetEntryClock entry(&clock, WidgetStamp::now(clock), 0.1, false);
        QSignalSpy readings(&entry, &WidgetEntryClock::elapsedChanged);
        entry.start();
        QCOMPARE(entry.elapsed(), 0.0);
        QVERIFY(entry.isRunning());
        QCOMPARE(clock.timeUntilNextDue(), std::optional<Duration>(20ms));
        clock.advance(20ms);
        QCOMPARE(entry.elapsed(), 0.02);
        clock.advance(200ms);
        // Readings every 20 ms up to the end, then none.
        QCOMPARE(entry.elapsed(), 0.1);
        QVERIFY(!entry.isRunning());
        QCOMPARE(clock.pendingCount(), 0);
        QCOMPARE(readings.count(), 5);
        clock.advance(1s);
        QCOMPARE(entry.elapsed(), 0.1);
    }

    void anOlderRecordIsCompleteAtTheFirstReading()
    {
        Testing::ManualClock clock;
        const WidgetStamp made = WidgetStamp::now(clock);
        clock.advance(10s);
        WidgetEntryClock entry(&clock, made, 2.93, false);
        entry.start();
        QCOMPARE(entry.elapsed(), 10.0);
        QVERIFY(!entry.isRunning());
        QCOMPARE(clock.pendingCount(), 0);
    }

    void reduceMotionIsCompleteWithoutTicking()
    {
        Testing::ManualClock clock;
        WidgetEntryClock entry(&clock, WidgetStamp::now(clock), 2.93, true);
        entry.start();
        QCOMPARE(entry.elapsed(), infinity);
        QCOMPARE(clock.pendingCount(), 0);
        // Without a clock, too.
        WidgetEntryClock unclocked(nullptr, WidgetStamp::now(clock), 2.93, false);
        unclocked.start();
        QCOMPARE(unclocked.elapsed(), infinity);
    }

    void settingTheWallClockBackChangesNothing()
    {
        Testing::ManualClock clock;
        WidgetEntryClock entry(&clock, WidgetStamp::now(clock), 1.0, false);
        entry.start();
        clock.advance(100ms);
        clock.setWallNow(clock.wallNow().addDays(-1));
        clock.advance(100ms);
        QCOMPARE(entry.elapsed(), 0.2);
        // Nor forward: the entry does not jump to its end.
        clock.setWallNow(clock.wallNow().addYears(1));
        clock.advance(20ms);
        QCOMPARE(entry.elapsed(), 0.22);
        clock.advance(2s);
        QVERIFY(!entry.isRunning());
    }

    void stoppingEndsTheReadings()
    {
        Testing::ManualClock clock;
        auto *entry = new WidgetEntryClock(&clock, WidgetStamp::now(clock), 5, false);
        entry->start();
        entry->stop();
        QCOMPARE(clock.pendingCount(), 0);
        entry->start();
        delete entry;
        // The view went away: its pending reading is dropped with it.
        clock.advance(1s);
        QCOMPARE(clock.pendingCount(), 0);
    }
};

QTEST_MAIN(WidgetKitTest)
#include "WidgetKitTest.moc"
