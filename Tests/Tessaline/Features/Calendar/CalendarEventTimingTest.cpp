#include "Tessaline/Features/Calendar/CalendarEventTiming.h"

#include <QTest>

#include <unicode/locid.h>

using namespace Tessaline;

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}

const QTimeZone london("Europe/London");
const QTimeZone tokyo("Asia/Tokyo");

} // namespace

class CalendarEventTimingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("de_DE"), status);
        QVERIFY(london.isValid() && tokyo.isValid());
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<bool>("allowDateOnly");
        QTest::addColumn<QDateTime>("expected"); // invalid: unreadable

        // Texts with their own zone ignore the one given.
        QTest::newRow("utc designator") << "2026-10-26T06:00:00Z" << QByteArray("Asia/Tokyo") << false
                                        << utc(2026, 10, 26, 6, 0);
        QTest::newRow("offset with fraction") << "2026-10-26T07:00:00.250+02:00" << QByteArray("Europe/London")
                                              << false << utc(2026, 10, 26, 5, 0, 0, 250);
        QTest::newRow("negative offset") << "2026-03-01T09:30:00-05:00" << QByteArray("Asia/Tokyo") << false
                                         << utc(2026, 3, 1, 14, 30);
        // Local forms are read in the zone (London is on GMT again on 26 October).
        QTest::newRow("local seconds") << "2026-10-26T06:00:00" << QByteArray("Europe/London") << false
                                       << utc(2026, 10, 26, 6, 0);
        QTest::newRow("local minutes") << "2026-10-26T06:00" << QByteArray("Asia/Tokyo") << false
                                       << utc(2026, 10, 25, 21, 0);
        QTest::newRow("local with blank") << "2026-07-01 06:00" << QByteArray("Europe/London") << false
                                          << utc(2026, 7, 1, 5, 0);
        QTest::newRow("surrounding space and breaks") << " \n2026-10-26T06:00\t\n" << QByteArray("Europe/London")
                                                       << false << utc(2026, 10, 26, 6, 0);
        // Anything not exactly in a form is refused.
        QTest::newRow("missing leading zero") << "2026-10-26T6:00" << QByteArray("Europe/London") << false
                                              << QDateTime();
        QTest::newRow("blank form with seconds") << "2026-10-26 06:00:00" << QByteArray("Europe/London") << false
                                                 << QDateTime();
        QTest::newRow("impossible date") << "2026-02-30T10:00" << QByteArray("Europe/London") << false << QDateTime();
        QTest::newRow("impossible offset date") << "2026-02-30T10:00:00Z" << QByteArray("Europe/London") << false
                                                << QDateTime();
        QTest::newRow("offset without colon") << "2026-10-26T06:00:00+0200" << QByteArray("Europe/London") << false
                                              << QDateTime();
        QTest::newRow("time missing in daylight saving gap") << "2026-03-29T01:30" << QByteArray("Europe/London")
                                                             << false << QDateTime();
        QTest::newRow("trailing text") << "2026-10-26T06:00 tomorrow" << QByteArray("Europe/London") << false
                                       << QDateTime();
        QTest::newRow("empty") << "  \n " << QByteArray("Europe/London") << false << QDateTime();
        QTest::newRow("bare date refused") << "2026-10-26" << QByteArray("Europe/London") << false << QDateTime();
        QTest::newRow("bare date allowed") << "2026-10-26" << QByteArray("Asia/Tokyo") << true
                                           << utc(2026, 10, 25, 15, 0);
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, zone);
        QFETCH(bool, allowDateOnly);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> read = CalendarEventTiming::parse(text, QTimeZone(zone), allowDateOnly);
        if (!expected.isValid()) {
            QVERIFY2(!read, qPrintable(read ? read->toString(Qt::ISODateWithMs) : QString()));
            return;
        }
        QVERIFY(read);
        QCOMPARE(read->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    void make_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<std::optional<QString>>("end");
        QTest::addColumn<QDateTime>("expectedStart");
        QTest::addColumn<QDateTime>("expectedEnd");
        QTest::addColumn<QString>("error");

        const QString startError =
            QStringLiteral("Couldn't read the event start time. Use a date and time such as 2026-10-26T06:00:00.");
        const QString endError =
            QStringLiteral("Couldn't read the event end time. Use a date and time such as 2026-10-26T07:00:00.");
        const QString orderError = QStringLiteral("The event end must be after its start.");
        const QDateTime six = utc(2026, 10, 26, 6, 0);
        const QDateTime seven = utc(2026, 10, 26, 7, 0);

        QTest::newRow("both given") << "2026-10-26T06:00" << std::optional<QString>("2026-10-26T07:00") << six
                                    << seven << QString();
        QTest::newRow("missing end is an hour") << "2026-10-26T06:00" << std::optional<QString>() << six << seven
                                                << QString();
        QTest::newRow("blank end is an hour") << "2026-10-26T06:00" << std::optional<QString>(" \n") << six << seven
                                              << QString();
        QTest::newRow("bare date start") << "2026-10-26" << std::optional<QString>() << QDateTime() << QDateTime()
                                         << startError;
        QTest::newRow("unreadable start wins") << "soon" << std::optional<QString>("later") << QDateTime()
                                               << QDateTime() << startError;
        QTest::newRow("unreadable end") << "2026-10-26T06:00" << std::optional<QString>("2026-10-26") << QDateTime()
                                        << QDateTime() << endError;
        QTest::newRow("end equal to start") << "2026-10-26T06:00" << std::optional<QString>("2026-10-26T06:00:00Z")
                                            << QDateTime() << QDateTime() << orderError;
        QTest::newRow("end before start") << "2026-10-26T06:00" << std::optional<QString>("2026-10-26T05:59")
                                          << QDateTime() << QDateTime() << orderError;
    }

    void make()
    {
        QFETCH(QString, start);
        QFETCH(std::optional<QString>, end);
        QFETCH(QDateTime, expectedStart);
        QFETCH(QDateTime, expectedEnd);
        QFETCH(QString, error);
        const auto timing = CalendarEventTiming::make(start, end, london);
        if (!error.isEmpty()) {
            QVERIFY(!timing);
            QCOMPARE(CalendarEventTiming::description(timing.error()), error);
            return;
        }
        QVERIFY(timing);
        QCOMPARE(timing->start, expectedStart);
        QCOMPARE(timing->end, expectedEnd);
        QCOMPARE(timing->timeZone, london);
    }

    void reviewSummaryShowsBothDatesInTheTimingsZone()
    {
        // The user's own locale (German here) plays no part.
        const auto timing = CalendarEventTiming::make(QStringLiteral("2026-10-26T06:00:00Z"), std::nullopt, london);
        QVERIFY(timing);
        QCOMPARE(timing->reviewSummary(),
                 QStringLiteral("Mon 26 Oct 2026, 06:00 \u2013 Mon 26 Oct 2026, 07:00 (Europe/London)"));
        const auto late = CalendarEventTiming::make(QStringLiteral("2026-10-26T14:30:00Z"),
                                                    QStringLiteral("2026-10-26T15:30:00Z"), tokyo);
        QVERIFY(late);
        QCOMPARE(late->reviewSummary(),
                 QStringLiteral("Mon 26 Oct 2026, 23:30 \u2013 Tue 27 Oct 2026, 00:30 (Asia/Tokyo)"));
    }

    void internetDateTimeCarriesTheZonesOffset()
    {
        const QDateTime instant = utc(2026, 7, 1, 5, 0);
        QCOMPARE(CalendarEventTiming::internetDateTime(instant, london), QStringLiteral("2026-07-01T06:00:00+01:00"));
        QCOMPARE(CalendarEventTiming::internetDateTime(instant, QTimeZone("America/St_Johns")),
                 QStringLiteral("2026-07-01T02:30:00-02:30"));
        QCOMPARE(CalendarEventTiming::internetDateTime(instant, QTimeZone::utc()), QStringLiteral("2026-07-01T05:00:00Z"));
        // What it writes reads back as the same instant.
        QCOMPARE(CalendarEventTiming::parse(CalendarEventTiming::internetDateTime(instant, tokyo), london, false),
                 std::optional<QDateTime>(instant));
    }
};

QTEST_GUILESS_MAIN(CalendarEventTimingTest)
#include "CalendarEventTimingTest.moc"
