#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Calendar/CalendarService.h"

#include "CalendarFolder.h"
#include "ManualClock.h"
#include "TaskProbe.h"

#include <QTest>

#include <unicode/locid.h>

#include <algorithm>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Platform::IcsCalendarStore;

namespace {

const QTimeZone berlin("Europe/Berlin");

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// A weekly stand-up (09:00 London, five weeks from 5 January 2026) whose
// third week is excluded and whose second week moved to 10:30; an event in
// a zone the file defines itself; a floating lunch without end; a late
// shift past midnight; an all-day holiday.
const QByteArray workCalendar = "BEGIN:VCALENDAR\r\n"
                                "VERSION:2.0\r\n"
                                "PRODID:-//Tests//Calendar//EN\r\n"
                                "X-WR-CALNAME:Work\r\n"
                                "BEGIN:VTIMEZONE\r\n"
                                "TZID:Custom/Plus2\r\n"
                                "BEGIN:STANDARD\r\n"
                                "DTSTART:19700101T000000\r\n"
                                "TZOFFSETFROM:+0200\r\n"
                                "TZOFFSETTO:+0200\r\n"
                                "TZNAME:P2\r\n"
                                "END:STANDARD\r\n"
                                "END:VTIMEZONE\r\n"
                                "BEGIN:VEVENT\r\n"
                                "UID:series-1\r\n"
                                "DTSTAMP:20251201T000000Z\r\n"
                                "DTSTART;TZID=Europe/London:20260105T090000\r\n"
                                "DTEND;TZID=Europe/London:20260105T100000\r\n"
                                "RRULE:FREQ=WEEKLY;COUNT=5\r\n"
                                "EXDATE;TZID=Europe/London:20260119T090000\r\n"
                                "SUMMARY:Stand-up\r\n"
                                "DESCRIPTION:Weekly sync\r\n"
                                "END:VEVENT\r\n"
                                "BEGIN:VEVENT\r\n"
                                "UID:series-1\r\n"
                                "DTSTAMP:20251201T000000Z\r\n"
                                "RECURRENCE-ID;TZID=Europe/London:20260112T090000\r\n"
                                "DTSTART;TZID=Europe/London:20260112T103000\r\n"
                                "DTEND;TZID=Europe/London:20260112T113000\r\n"
                                "SUMMARY:Stand-up (moved)\r\n"
                                "END:VEVENT\r\n"
                                "BEGIN:VEVENT\r\n"
                                "UID:review\r\n"
                                "DTSTAMP:20251201T000000Z\r\n"
                                "DTSTART;TZID=Custom/Plus2:20260106T150000\r\n"
                                "DURATION:PT30M\r\n"
                                "SUMMARY:Review\r\n"
                                "END:VEVENT\r\n"
                                "BEGIN:VEVENT\r\n"
                                "UID:lunch\r\n"
                                "DTSTAMP:20251201T000000Z\r\n"
                                "DTSTART:20260106T120000\r\n"
                                "SUMMARY:Lunch\r\n"
                                "END:VEVENT\r\n"
                                "BEGIN:VEVENT\r\n"
                                "UID:late\r\n"
                                "DTSTAMP:20251201T000000Z\r\n"
                                "DTSTART:20260106T210000Z\r\n"
                                "DTEND:20260107T010000Z\r\n"
                                "SUMMARY:Late shift\r\n"
                                "END:VEVENT\r\n"
                                "BEGIN:VEVENT\r\n"
                                "UID:holiday\r\n"
                                "DTSTAMP:20251201T000000Z\r\n"
                                "DTSTART;VALUE=DATE:20260108\r\n"
                                "SUMMARY:Holiday\r\n"
                                "END:VEVENT\r\n"
                                "END:VCALENDAR\r\n";

// An event without UID or title.
const QByteArray homeCalendar = "BEGIN:VCALENDAR\r\n"
                                "VERSION:2.0\r\n"
                                "PRODID:-//Tests//Calendar//EN\r\n"
                                "X-WR-CALNAME:Home\r\n"
                                "BEGIN:VEVENT\r\n"
                                "DTSTAMP:20251201T000000Z\r\n"
                                "DTSTART:20260109T080000Z\r\n"
                                "DTEND:20260109T090000Z\r\n"
                                "END:VEVENT\r\n"
                                "END:VCALENDAR\r\n";

QByteArray calendarWith(const QByteArray &title, const QByteArray &events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tests//Calendar//EN\r\nX-WR-CALNAME:" + title + "\r\n"
        + events + "END:VCALENDAR\r\n";
}

const QString standUp = QStringLiteral("work.ics/series-1");
const QString firstWeek = QStringLiteral("work.ics/series-1|1767603600");  // 5 Jan 09:00Z
const QString movedWeek = QStringLiteral("work.ics/series-1|1768213800");  // 12 Jan 10:30Z
const QString fourthWeek = QStringLiteral("work.ics/series-1|1769418000"); // 26 Jan 09:00Z
const QString lastWeek = QStringLiteral("work.ics/series-1|1770022800");   // 2 Feb 09:00Z
const QString lunch = QStringLiteral("work.ics/lunch|1767697200");

// The calendar service over a calendars folder with Work and Home, in the
// user's zone Berlin, half an hour into the first stand-up.
struct Fixture
{
    CalendarFolder folder;
    ManualClock clock{utc("2026-01-05T09:30:00Z")};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::shared_ptr<IcsCalendarStore> store = std::make_shared<IcsCalendarStore>(folder.path(), defaults, clock);
    CalendarService service{store, [] { return berlin; }, &clock};
    int asked = 0;

    explicit Fixture(std::optional<bool> consent = true)
    {
        if (consent)
            defaults.setBool(IcsCalendarStore::accessGrantedKey, *consent);
        store->askForAccess = [this]() -> QCoro::Task<bool> {
            ++asked;
            return []() -> QCoro::Task<bool> { co_return true; }();
        };
        folder.writeFile(QStringLiteral("work.ics"), workCalendar);
        folder.writeFile(QStringLiteral("home.ics"), homeCalendar);
    }

    template<typename T>
    T wait(QCoro::Task<T> task)
    {
        TaskProbe<T> probe(std::move(task));
        if (!QTest::qWaitFor([&] { return probe.isDone(); }))
            qFatal("the calendar service did not answer");
        return probe.value();
    }

    QList<CalendarService::EventSummary> upcoming(int days)
    {
        const auto listed = wait(service.upcomingEventsDetailed(days));
        if (!listed) {
            qWarning() << listed.error().message;
            return {};
        }
        return *listed;
    }
    QString describe(int days) { return CalendarService::describe(upcoming(days), days); }
    QStringList ids(int days)
    {
        QStringList found;
        for (const auto &event : upcoming(days))
            found << event.id;
        return found;
    }
    std::expected<CalendarService::EventDetails, ServiceFailure> details(const QString &id)
    {
        return wait(service.details(id));
    }
    QString update(const QString &id, const QString &title, const QString &start, const QString &end,
                   const std::optional<QString> &notes = std::nullopt,
                   const std::optional<QString> &calendar = std::nullopt)
    {
        return wait(service.updateEvent(id, title, start, end, notes, calendar));
    }
    QString remove(const QString &id) { return wait(service.deleteEvent(id)); }

    QList<CalendarFolder::Event> eventsOf(const QString &file, const QString &uid) const
    {
        QList<CalendarFolder::Event> found;
        for (const auto &event : folder.events(file)) {
            if (event.uid == uid)
                found << event;
        }
        return found;
    }
};

const QString missing = QStringLiteral("That event isn't in Calendar any more. Call get_calendar_events for current ids.");

} // namespace

class CalendarOccurrencesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    }

    void listsEveryOccurrenceWithItsOwnIdAndLine()
    {
        Fixture f;
        // The first stand-up is under way; the third week is excluded, the
        // second moved; the last week lies beyond the three weeks.
        QCOMPARE(f.describe(21), QStringLiteral("Events in the next 21 day(s):\n"
                                                "- Mon 5 Jan, 10:00–11:00 · Stand-up (Work) [id: work.ics/series-1|1767603600]\n"
                                                "- Tue 6 Jan, 12:00 · Lunch (Work) [id: work.ics/lunch|1767697200]\n"
                                                "- Tue 6 Jan, 14:00–14:30 · Review (Work) [id: work.ics/review|1767704400]\n"
                                                "- Tue 6 Jan, 22:00–02:00 · Late shift (Work) [id: work.ics/late|1767733200]\n"
                                                "- Thu 8 Jan, All day · Holiday (Work) [id: work.ics/holiday|1767826800]\n"
                                                "- Fri 9 Jan, 09:00–10:00 · Untitled (Home)\n"
                                                "- Mon 12 Jan, 11:30–12:30 · Stand-up (moved) (Work) [id: work.ics/series-1|1768213800]\n"
                                                "- Mon 26 Jan, 10:00–11:00 · Stand-up (Work) [id: work.ics/series-1|1769418000]"));
        const auto listed = f.upcoming(21);
        QCOMPARE(listed[5].id, QStringLiteral("event-5"));
        QCOMPARE(listed[5].calendar, std::optional<QString>(QStringLiteral("Home")));
        QCOMPARE(listed[0].start, utc("2026-01-05T09:00:00Z"));
        QCOMPARE(f.describe(7).count(QLatin1Char('\n')), 6);
    }

    void aSeriesKeepsItsWallClockAcrossDaylightSaving()
    {
        // London goes to summer time on 29 March 2026, New York three weeks
        // earlier: the 09:00 London series moves an hour in New York's eyes.
        CalendarFolder folder;
        folder.writeFile(QStringLiteral("daily.ics"),
                         calendarWith("Daily", "BEGIN:VEVENT\r\nUID:daily\r\nDTSTAMP:20251201T000000Z\r\n"
                                               "DTSTART;TZID=Europe/London:20260320T090000\r\n"
                                               "DURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=15\r\n"
                                               "RDATE;TZID=Europe/London:20260328T150000\r\n"
                                               "EXDATE;TZID=Europe/London:20260330T090000\r\n"
                                               "SUMMARY:Daily\r\nEND:VEVENT\r\n"));
        ManualClock clock(utc("2026-03-27T00:00:00Z"));
        Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
        defaults.setBool(IcsCalendarStore::accessGrantedKey, true);
        CalendarService service{std::make_shared<IcsCalendarStore>(folder.path(), defaults, clock),
                                [] { return QTimeZone("America/New_York"); }, &clock};
        TaskProbe probe(service.upcomingEventsDetailed(4));
        QTRY_VERIFY(probe.isDone());
        QVERIFY(probe.value());
        QCOMPARE(CalendarService::describe(*probe.value(), 4),
                 QStringLiteral("Events in the next 4 day(s):\n"
                                "- Fri 27 Mar, 05:00–06:00 · Daily (Daily) [id: daily.ics/daily|1774602000]\n"
                                "- Sat 28 Mar, 05:00–06:00 · Daily (Daily) [id: daily.ics/daily|1774688400]\n"
                                "- Sat 28 Mar, 11:00–12:00 · Daily (Daily) [id: daily.ics/daily|1774710000]\n"
                                "- Sun 29 Mar, 04:00–05:00 · Daily (Daily) [id: daily.ics/daily|1774771200]"));
    }

    void daysAreClampedButNamedAsGiven_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("listed");
        QTest::addColumn<QString>("heading");
        // One day ahead holds the stand-up under way only; thirty days
        // reach 3 February but not 5 February.
        QTest::newRow("zero") << 0 << 1 << "Events in the next 0 day(s):";
        QTest::newRow("negative") << -3 << 1 << "Events in the next -3 day(s):";
        QTest::newRow("above thirty") << 45 << 10 << "Events in the next 45 day(s):";
    }

    void daysAreClampedButNamedAsGiven()
    {
        QFETCH(int, days);
        QFETCH(int, listed);
        QFETCH(QString, heading);
        Fixture f;
        // Something 31 days ahead is never listed.
        f.folder.writeFile(QStringLiteral("far.ics"),
                           calendarWith("Far", "BEGIN:VEVENT\r\nUID:far\r\nDTSTAMP:20251201T000000Z\r\n"
                                               "DTSTART:20260203T100000Z\r\nSUMMARY:Far\r\nEND:VEVENT\r\n"
                                               "BEGIN:VEVENT\r\nUID:farther\r\nDTSTAMP:20251201T000000Z\r\n"
                                               "DTSTART:20260205T100000Z\r\nSUMMARY:Farther\r\nEND:VEVENT\r\n"));
        const auto events = f.upcoming(days);
        QCOMPARE(events.size(), listed);
        QVERIFY(CalendarService::describe(events, days).startsWith(heading));
    }

    void anEmptyListingSaysSo()
    {
        QCOMPARE(CalendarService::describe({}, 7), QStringLiteral("No events in the next 7 day(s)."));
    }

    void occurrenceIdsAreReadBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<std::optional<qint64>>("start");
        QTest::newRow("no bar") << "E1" << "E1" << std::optional<qint64>();
        QTest::newRow("bars in the identifier") << "A|B|3600" << "A|B" << std::optional<qint64>(3600);
        QTest::newRow("not a number") << "E1|soon" << "E1|soon" << std::optional<qint64>();
        QTest::newRow("nothing after the bar") << "E1|" << "E1|" << std::optional<qint64>();
        QTest::newRow("empty identifier") << "|3600" << "" << std::optional<qint64>(3600);
        QTest::newRow("before 1970") << "E1|-3600" << "E1" << std::optional<qint64>(-3600);
        QTest::newRow("plus sign and spaces") << " E1|+5\n" << "E1" << std::optional<qint64>(5);
        QTest::newRow("beyond 64 bits") << "E1|99999999999999999999" << "E1|99999999999999999999"
                                        << std::optional<qint64>();
        QTest::newRow("fraction") << "E1|3600.5" << "E1|3600.5" << std::optional<qint64>();
    }

    void occurrenceIdsAreReadBack()
    {
        QFETCH(QString, text);
        QFETCH(QString, identifier);
        QFETCH(std::optional<qint64>, start);
        const auto parsed = CalendarService::parseOccurrenceID(text);
        QCOMPARE(parsed.identifier, identifier);
        QCOMPARE(parsed.start.has_value(), start.has_value());
        if (start)
            QCOMPARE(parsed.start->toSecsSinceEpoch(), *start);
        if (start && !identifier.contains(QLatin1Char('|')))
            QCOMPARE(CalendarService::occurrenceID(identifier, *parsed.start), text.trimmed().remove(QLatin1Char('+')));
    }

    void eachIdResolvesToItsOwnOccurrence_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("found"); // the occurrence id found, or empty for none
        QTest::addColumn<QString>("title");
        QTest::newRow("first week") << firstWeek << firstWeek << "Stand-up";
        QTest::newRow("moved week") << movedWeek << movedWeek << "Stand-up (moved)";
        QTest::newRow("fourth week") << fourthWeek << fourthWeek << "Stand-up";
        QTest::newRow("the event alone is its first week") << standUp << firstWeek << "Stand-up";
        // A moved occurrence is no longer found at its old start.
        QTest::newRow("the moved week's old start") << "work.ics/series-1|1768208400" << "" << "";
        QTest::newRow("excluded week") << "work.ics/series-1|1768813200" << "" << "";
        QTest::newRow("a second off") << "work.ics/series-1|1767603601" << "" << "";
        QTest::newRow("empty identifier") << "|1767603600" << "" << "";
        QTest::newRow("unknown event") << "work.ics/nothing|1767603600" << "" << "";
        QTest::newRow("not a calendar file") << "../work.ics/series-1|1767603600" << "" << "";
        QTest::newRow("garbage") << "E1|soon" << "" << "";
    }

    void eachIdResolvesToItsOwnOccurrence()
    {
        QFETCH(QString, id);
        QFETCH(QString, found);
        QFETCH(QString, title);
        Fixture f;
        const auto details = f.details(id);
        if (found.isEmpty()) {
            QCOMPARE(details, std::unexpected(ServiceFailure{missing}));
            return;
        }
        QVERIFY(details);
        QCOMPARE(details->id, found);
        QCOMPARE(details->title, title);
        QVERIFY(details->repeats);
        QCOMPARE(details->calendar, QStringLiteral("Work"));
    }

    // Series that began long before the listing, or whose rule matches
    // seldom, list the instances the listing covers, and each can be removed.
    void aSeriesBegunLongAgoComesUpInTheWindow_data()
    {
        QTest::addColumn<QByteArray>("timing");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("count");
        QTest::addColumn<QDateTime>("first");
        QTest::addColumn<QDateTime>("last");
        QTest::newRow("fourth Monday since the year 26")
            << QByteArray("DTSTART;VALUE=DATE:00260105\r\nDTEND;VALUE=DATE:00260106\r\n"
                          "RRULE:FREQ=MONTHLY;BYDAY=4MO;UNTIL=20261231\r\n")
            << 30 << 1 << utc("2026-01-25T23:00:00Z") << utc("2026-01-25T23:00:00Z");
        QTest::newRow("every other Tuesday since 1900")
            << QByteArray("DTSTART;TZID=Europe/Berlin:19000102T090000\r\nDTEND;TZID=Europe/Berlin:19000102T100000\r\n"
                          "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU\r\n")
            << 30 << 2 << utc("2026-01-13T08:00:00Z") << utc("2026-01-27T08:00:00Z");
        QTest::newRow("every 90 minutes since 1970")
            << QByteArray("DTSTART:19700101T000000Z\r\nDTEND:19700101T001500Z\r\nRRULE:FREQ=MINUTELY;INTERVAL=90\r\n")
            << 1 << 16 << utc("2026-01-05T10:30:00Z") << utc("2026-01-06T09:00:00Z");
        QTest::newRow("daily 13156 times from 1990")
            << QByteArray("DTSTART:19900101T120000Z\r\nDTEND:19900101T130000Z\r\nRRULE:FREQ=DAILY;COUNT=13156\r\n")
            << 30 << 3 << utc("2026-01-05T12:00:00Z") << utc("2026-01-07T12:00:00Z");
        QTest::newRow("every third day 4,000,000 times since the year 26")
            << QByteArray("DTSTART:00260105T100000Z\r\nDTEND:00260105T110000Z\r\n"
                          "RRULE:FREQ=DAILY;INTERVAL=3;COUNT=4000000\r\n")
            << 30 << 10 << utc("2026-01-05T10:00:00Z") << utc("2026-02-01T10:00:00Z");
        QTest::newRow("weekly 2,923 times from 1970, the last in the window")
            << QByteArray("DTSTART;VALUE=DATE:19700105\r\nRRULE:FREQ=WEEKLY;COUNT=2923\r\n")
            << 30 << 1 << utc("2026-01-04T23:00:00Z") << utc("2026-01-04T23:00:00Z");
        QTest::newRow("every hour of the 30th of February")
            << QByteArray("DTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                          "RRULE:FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30\r\n")
            << 30 << 1 << utc("2026-01-05T10:00:00Z") << utc("2026-01-05T10:00:00Z");
        QTest::newRow("the sixth Monday of each month")
            << QByteArray("DTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                          "RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=6\r\n")
            << 30 << 1 << utc("2026-01-05T10:00:00Z") << utc("2026-01-05T10:00:00Z");
        QTest::newRow("the 31st of February or April every year")
            << QByteArray("DTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                          "RRULE:FREQ=YEARLY;BYMONTH=2,4;BYMONTHDAY=-31,31\r\n")
            << 30 << 1 << utc("2026-01-05T10:00:00Z") << utc("2026-01-05T10:00:00Z");
        QTest::newRow("the 31st of January or April every year")
            << QByteArray("DTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                          "RRULE:FREQ=YEARLY;BYMONTH=1,4;BYMONTHDAY=31\r\n")
            << 30 << 2 << utc("2026-01-05T10:00:00Z") << utc("2026-01-31T10:00:00Z");
        QTest::newRow("the last weekday of each month")
            << QByteArray("DTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                          "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1\r\n")
            << 30 << 2 << utc("2026-01-05T10:00:00Z") << utc("2026-01-30T10:00:00Z");
        // Instances that overlap each other: those begun before the window
        // that still last into it are listed too, each once.
        QTest::newRow("a three-day shift every day, its rule written twice")
            << QByteArray("DTSTART:20260101T090000Z\r\nDTEND:20260104T090000Z\r\n"
                          "RRULE:FREQ=DAILY\r\nRRULE:FREQ=DAILY\r\n")
            << 1 << 4 << utc("2026-01-03T09:00:00Z") << utc("2026-01-06T09:00:00Z");
        QTest::newRow("a fortnight-long stay every day since 1990")
            << QByteArray("DTSTART:19900101T120000Z\r\nDTEND:19900115T120000Z\r\nRRULE:FREQ=DAILY\r\n")
            << 1 << 15 << utc("2025-12-22T12:00:00Z") << utc("2026-01-05T12:00:00Z");
        // An instance of a series lasts at most 3,660 days: the one begun on
        // 1 January 2016 still lasts into the window, none before it.
        QTest::newRow("thirty years each year since 2000")
            << QByteArray("DTSTART;VALUE=DATE:20000101\r\nDTEND;VALUE=DATE:20300101\r\nRRULE:FREQ=YEARLY\r\n")
            << 30 << 11 << utc("2015-12-31T23:00:00Z") << utc("2025-12-31T23:00:00Z");
    }

    void aSeriesBegunLongAgoComesUpInTheWindow()
    {
        QFETCH(QByteArray, timing);
        QFETCH(int, days);
        QFETCH(int, count);
        QFETCH(QDateTime, first);
        QFETCH(QDateTime, last);
        Fixture f;
        f.folder.writeFile(QStringLiteral("old.ics"),
                           calendarWith("Old", "BEGIN:VEVENT\r\nUID:old\r\nDTSTAMP:20251201T000000Z\r\n" + timing
                                                   + "SUMMARY:Old\r\nEND:VEVENT\r\n"));
        const auto idAt = [](const QDateTime &start) {
            return QStringLiteral("old.ics/old|") + QString::number(start.toSecsSinceEpoch());
        };
        QStringList listed;
        for (const QString &id : f.ids(days)) {
            if (id.startsWith(QStringLiteral("old.ics/")))
                listed << id;
        }
        QCOMPARE(listed.size(), count);
        QCOMPARE(listed.first(), idAt(first));
        QCOMPARE(listed.last(), idAt(last));

        QCOMPARE(f.remove(idAt(last)), QStringLiteral("Deleted \"Old\"."));
        QCOMPARE(f.details(idAt(last)), std::unexpected(ServiceFailure{missing}));
        if (count > 1)
            QVERIFY(f.details(idAt(first)));
    }

    void detailsFillWhatAnEventLacks()
    {
        Fixture f;
        const auto lunchDetails = f.details(lunch);
        QVERIFY(lunchDetails);
        QCOMPARE(*lunchDetails, (CalendarService::EventDetails{lunch, QStringLiteral("Lunch"), utc("2026-01-06T11:00:00Z"),
                                                               utc("2026-01-06T12:00:00Z"), QString(),
                                                               QStringLiteral("Work"), false, false}));
        const auto holiday = f.details(QStringLiteral("work.ics/holiday|1767826800"));
        QVERIFY(holiday);
        QVERIFY(holiday->isAllDay);
        QCOMPARE(holiday->end, utc("2026-01-08T23:00:00Z"));
        const auto first = f.details(firstWeek);
        QVERIFY(first);
        QCOMPARE(first->notes, QStringLiteral("Weekly sync"));
        QCOMPARE(first->end, utc("2026-01-05T10:00:00Z"));
    }

    void changingOneOccurrenceLeavesTheOthers()
    {
        Fixture f;
        QCOMPARE(f.update(fourthWeek, QStringLiteral("Stand-up (last)"), QStringLiteral("2026-01-26T11:00"),
                          QStringLiteral("2026-01-26T11:45"), QStringLiteral("Bring notes")),
                 QStringLiteral("Updated \"Stand-up (last)\" to Mon 26 Jan, 11:00."));
        // An override of that week, beside the one the file had.
        const auto series = f.eventsOf(QStringLiteral("work.ics"), QStringLiteral("series-1"));
        QCOMPARE(series.size(), 3);
        QVERIFY(series[0].hasRule);
        QCOMPARE(series[2].recurrenceId, std::optional<QDateTime>(utc("2026-01-26T09:00:00Z")));
        QCOMPARE(series[2].start, utc("2026-01-26T10:00:00Z"));
        QCOMPARE(series[2].description, std::optional<QString>(QStringLiteral("Bring notes")));
        QVERIFY(!series[2].hasRule);

        QStringList ids = f.ids(30);
        QVERIFY(ids.contains(firstWeek));
        QVERIFY(ids.contains(movedWeek));
        QVERIFY(ids.contains(lastWeek));
        QVERIFY(!ids.contains(fourthWeek));
        const QString changed = QStringLiteral("work.ics/series-1|1769421600"); // 26 Jan 10:00Z
        QVERIFY(ids.contains(changed));
        QCOMPARE(f.details(changed)->title, QStringLiteral("Stand-up (last)"));
        QCOMPARE(f.details(firstWeek)->title, QStringLiteral("Stand-up"));

        // The moved week changes in its own override; no third one appears.
        QCOMPARE(f.update(movedWeek, QStringLiteral("Planning"), QStringLiteral("2026-01-12T12:00"),
                          QStringLiteral("2026-01-12T13:00")),
                 QStringLiteral("Updated \"Planning\" to Mon 12 Jan, 12:00."));
        QCOMPARE(f.eventsOf(QStringLiteral("work.ics"), QStringLiteral("series-1")).size(), 3);
        QCOMPARE(f.details(QStringLiteral("work.ics/series-1|1768215600"))->title, QStringLiteral("Planning"));

        // A plain event is changed in place; without notes it has none.
        QCOMPARE(f.update(lunch, QStringLiteral("Long lunch"), QStringLiteral("2026-01-06T12:00"),
                          QStringLiteral("2026-01-06T14:00")),
                 QStringLiteral("Updated \"Long lunch\" to Tue 6 Jan, 12:00."));
        const auto lunches = f.eventsOf(QStringLiteral("work.ics"), QStringLiteral("lunch"));
        QCOMPARE(lunches.size(), 1);
        QCOMPARE(lunches[0].summary, QStringLiteral("Long lunch"));
        // A floating time stays floating.
        QCOMPARE(lunches[0].writtenEnd, QStringLiteral("DTEND:20260106T140000"));
        QCOMPARE(lunches[0].description, std::nullopt);
    }

    void anAllDayEventStaysAllDayOverWholeDays()
    {
        Fixture f;
        QCOMPARE(f.update(QStringLiteral("work.ics/holiday|1767826800"), QStringLiteral("Holidays"),
                          QStringLiteral("2026-01-08T00:00"), QStringLiteral("2026-01-10T00:00")),
                 QStringLiteral("Updated \"Holidays\" to Thu 8 Jan, 00:00."));
        const auto changed = f.details(QStringLiteral("work.ics/holiday|1767826800"));
        QVERIFY(changed);
        QVERIFY(changed->isAllDay);
        QCOMPARE(changed->end, utc("2026-01-09T23:00:00Z"));
        QVERIFY(f.folder.readFile(QStringLiteral("work.ics")).contains("DTSTART;VALUE=DATE:20260108"));
    }

    void deletingOneOccurrenceLeavesNextWeek()
    {
        Fixture f;
        QCOMPARE(f.remove(firstWeek), QStringLiteral("Deleted \"Stand-up\"."));
        QCOMPARE(f.details(firstWeek), std::unexpected(ServiceFailure{missing}));
        QVERIFY(f.details(movedWeek));
        QVERIFY(f.details(fourthWeek));
        QCOMPARE(f.details(standUp)->id, movedWeek);

        // The override goes with its week; the series keeps both EXDATEs
        // and one more.
        QCOMPARE(f.remove(movedWeek), QStringLiteral("Deleted \"Stand-up (moved)\"."));
        const auto series = f.eventsOf(QStringLiteral("work.ics"), QStringLiteral("series-1"));
        QCOMPARE(series.size(), 1);
        QCOMPARE(series[0].exdates,
                 (QList<QDateTime>{utc("2026-01-19T09:00:00Z"), utc("2026-01-05T09:00:00Z"), utc("2026-01-12T09:00:00Z")}));
        QVERIFY(f.details(fourthWeek));
        QCOMPARE(f.remove(movedWeek), QStringLiteral("That event isn't in Calendar any more."));

        // A plain event leaves its file.
        QCOMPARE(f.remove(QStringLiteral("work.ics/late|1767733200")), QStringLiteral("Deleted \"Late shift\"."));
        QVERIFY(f.eventsOf(QStringLiteral("work.ics"), QStringLiteral("late")).isEmpty());
        QVERIFY(!f.eventsOf(QStringLiteral("work.ics"), QStringLiteral("review")).isEmpty());
    }

    void movesBetweenCalendars()
    {
        Fixture f;
        // A plain event moves with its UID.
        QCOMPARE(f.update(lunch, QStringLiteral("Lunch"), QStringLiteral("2026-01-06T12:00"),
                          QStringLiteral("2026-01-06T13:00"), std::nullopt, QStringLiteral(" home\t")),
                 QStringLiteral("Updated \"Lunch\" to Tue 6 Jan, 12:00."));
        QVERIFY(f.eventsOf(QStringLiteral("work.ics"), QStringLiteral("lunch")).isEmpty());
        QCOMPARE(f.eventsOf(QStringLiteral("home.ics"), QStringLiteral("lunch")).size(), 1);
        QCOMPARE(f.details(QStringLiteral("home.ics/lunch|1767697200"))->calendar, QStringLiteral("Home"));

        // One week of a series leaves as an event of its own; the series
        // skips that week.
        QCOMPARE(f.update(lastWeek, QStringLiteral("Stand-up at home"), QStringLiteral("2026-02-02T10:00"),
                          QStringLiteral("2026-02-02T11:00"), std::nullopt, QStringLiteral("Home")),
                 QStringLiteral("Updated \"Stand-up at home\" to Mon 2 Feb, 10:00."));
        const auto home = f.folder.events(QStringLiteral("home.ics"));
        QCOMPARE(home.size(), 3);
        QVERIFY(home[2].uid != QStringLiteral("series-1"));
        QVERIFY(!home[2].hasRule);
        QCOMPARE(home[2].recurrenceId, std::nullopt);
        QCOMPARE(home[2].summary, QStringLiteral("Stand-up at home"));
        QVERIFY(f.eventsOf(QStringLiteral("work.ics"), QStringLiteral("series-1"))[0].exdates.contains(
            utc("2026-02-02T09:00:00Z")));
        QVERIFY(!f.ids(30).contains(lastWeek));

        // Its own calendar named in other letters: no move.
        QCOMPARE(f.update(fourthWeek, QStringLiteral("Stand-up"), QStringLiteral("2026-01-26T10:00"),
                          QStringLiteral("2026-01-26T11:00"), std::nullopt, QStringLiteral("WORK")),
                 QStringLiteral("Updated \"Stand-up\" to Mon 26 Jan, 10:00."));
        QCOMPARE(f.eventsOf(QStringLiteral("work.ics"), QStringLiteral("series-1")).size(), 3);

        // A calendar that isn't there changes nothing.
        const QByteArray before = f.folder.readFile(QStringLiteral("work.ics"));
        QCOMPARE(f.update(fourthWeek, QStringLiteral("Stand-up"), QStringLiteral("2026-01-26T10:00"),
                          QStringLiteral("2026-01-26T11:00"), std::nullopt, QStringLiteral("Gym")),
                 QStringLiteral("There's no calendar called \"Gym\" that can be changed. Calendars: Home, Work."));
        QCOMPARE(f.folder.readFile(QStringLiteral("work.ics")), before);
    }

    void aReadOnlyCalendarIsRefusedBeforeTheTimes()
    {
        Fixture f;
        f.folder.writeFile(QStringLiteral("team.ics"),
                           calendarWith("Team", "BEGIN:VEVENT\r\nUID:offsite\r\nDTSTAMP:20251201T000000Z\r\n"
                                                "DTSTART:20260107T100000Z\r\nSUMMARY:Offsite\r\nEND:VEVENT\r\n"
                                                "BEGIN:VEVENT\r\nUID:untitled\r\nDTSTAMP:20251201T000000Z\r\n"
                                                "DTSTART:20260107T120000Z\r\nEND:VEVENT\r\n"));
        QFile::setPermissions(f.folder.filePath(QStringLiteral("team.ics")), QFileDevice::ReadOwner);
        const QByteArray before = f.folder.readFile(QStringLiteral("team.ics"));
        const QString offsite = QStringLiteral("team.ics/offsite|1767780000");
        QCOMPARE(f.update(offsite, QStringLiteral("Offsite"), QStringLiteral("not a time"), QString()),
                 QStringLiteral("\"Offsite\" is in a calendar that can't be changed from this computer."));
        QCOMPARE(f.remove(offsite), QStringLiteral("\"Offsite\" is in a calendar that can't be changed from this computer."));
        QCOMPARE(f.remove(QStringLiteral("team.ics/untitled|1767787200")),
                 QStringLiteral("\"This event\" is in a calendar that can't be changed from this computer."));
        QCOMPARE(f.folder.readFile(QStringLiteral("team.ics")), before);
        // Its events are listed all the same.
        QVERIFY(f.ids(7).contains(offsite));
    }

    void updatesReportTheFirstFailure_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("answer");
        QTest::newRow("gone") << "work.ics/series-1|1768813200" << "2026-01-19T09:00" << ""
                              << "That event isn't in Calendar any more, so nothing was changed.";
        QTest::newRow("unreadable start") << lunch << "lunchtime" << ""
                                          << "Couldn't read the event start time. Use a date and time such as "
                                             "2026-10-26T06:00:00.";
        QTest::newRow("end before start") << lunch << "2026-01-06T12:00" << "2026-01-06T11:00"
                                          << "The event end must be after its start.";
    }

    void updatesReportTheFirstFailure()
    {
        QFETCH(QString, id);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, answer);
        Fixture f;
        QCOMPARE(f.update(id, QStringLiteral("Changed"), start, end), answer);
        QCOMPARE(f.folder.readFile(QStringLiteral("work.ics")), workCalendar);
    }

    void writableCalendarsPutTheDefaultFirstAndNameEachOnce()
    {
        Fixture f;
        // a.ics is the default: the first writable file.
        f.folder.writeFile(QStringLiteral("a.ics"), calendarWith("Zebra", ""));
        f.folder.writeFile(QStringLiteral("b.ics"), calendarWith("beta", ""));
        f.folder.writeFile(QStringLiteral("c.ics"), calendarWith("Alpha", ""));
        f.folder.writeFile(QStringLiteral("d.ics"), calendarWith("HOME", ""));
        f.folder.writeFile(QStringLiteral("e.ics"), calendarWith("Archive", ""));
        QFile::setPermissions(f.folder.filePath(QStringLiteral("e.ics")), QFileDevice::ReadOwner);
        QCOMPARE(f.wait(f.service.writableCalendars()),
                 (QStringList{"Zebra", "Alpha", "beta", "HOME", "Work"}));
    }

    void withoutAccessNothingIsAskedOrRead()
    {
        Fixture refused(false);
        const ServiceFailure denied{QStringLiteral("Calendar access is not granted. The user can enable it in "
                                                   "Tessaline's Settings → Privacy → Calendars.")};
        QCOMPARE(refused.wait(refused.service.upcomingEventsDetailed(7)), std::unexpected(denied));
        QCOMPARE(refused.details(firstWeek), std::unexpected(denied));
        QCOMPARE(refused.wait(refused.service.writableCalendars()), QStringList());
        QCOMPARE(refused.remove(firstWeek), QStringLiteral("Calendar access is not granted, so nothing was deleted."));
        QCOMPARE(refused.update(firstWeek, QStringLiteral("X"), QStringLiteral("2026-01-05T09:00"), QString()),
                 QStringLiteral("Calendar access is not granted, so the event was not changed."));
        QCOMPARE(refused.asked, 0);
        QCOMPARE(refused.folder.readFile(QStringLiteral("work.ics")), workCalendar);

        // Undecided: the calendar list never asks; a listing asks once.
        Fixture undecided(std::nullopt);
        QCOMPARE(undecided.wait(undecided.service.writableCalendars()), QStringList());
        QCOMPARE(undecided.asked, 0);
        QCOMPARE(undecided.upcoming(7).size(), 6);
        QCOMPARE(undecided.upcoming(7).size(), 6);
        QCOMPARE(undecided.asked, 1);
    }

    void datesACalendarFileCannotHoldAreRefused()
    {
        Fixture f;
        const QByteArray before = f.folder.readFile(QStringLiteral("work.ics"));
        QCOMPARE(f.wait(f.service.createEvent(QStringLiteral("Far"), QStringLiteral("4052-01-01T10:00"), std::nullopt,
                                              std::nullopt, QStringLiteral("Work"))),
                 QStringLiteral("Failed to create the event: A calendar file can't hold a date that far away."));
        QCOMPARE(f.update(fourthWeek, QStringLiteral("Far"), QStringLiteral("3500-01-26T10:00"), QString()),
                 QStringLiteral("Couldn't change the event: A calendar file can't hold a date that far away."));
        QCOMPARE(f.folder.readFile(QStringLiteral("work.ics")), before);
        QCOMPARE(f.ids(7).size(), 6);
    }

    // Text as other calendar programs write it: commas, semicolons and
    // backslashes escaped, line breaks as \n or \N, long lines folded (even
    // inside a letter). It reads as the user wrote it, and reading it
    // leaves the file as it was.
    void textIsReadAsItWasWritten_data()
    {
        QTest::addColumn<QByteArray>("properties");
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("notes");
        QTest::addColumn<std::optional<QString>>("location");
        QTest::addColumn<std::optional<QString>>("url");
        QTest::newRow("a comma and a semicolon in the title")
            << QByteArray("SUMMARY:Lunch\\, Bob\\; 1:1\r\n") << QStringLiteral("Lunch, Bob; 1:1")
            << std::optional<QString>() << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("a folded description with line breaks")
            << QByteArray("SUMMARY:Planning\r\n"
                          "DESCRIPTION:Agenda:\\n- budget\\, Q3\\n- hiring\\; two roles\\n- the long list of\r\n"
                          "  things we said we would look at\r\n")
            << QStringLiteral("Planning")
            << std::optional<QString>(QStringLiteral("Agenda:\n- budget, Q3\n- hiring; two roles\n"
                                                     "- the long list of things we said we would look at"))
            << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("backslashes, a capital N and a fold inside a letter")
            << QByteArray("SUMMARY:Caf\xC3\r\n \xA9 \\\\ back office\r\n"
                          "DESCRIPTION:Share: \\\\\\\\files\\\\team\\NSecond line\r\n")
            << QStringLiteral("Café \\ back office")
            << std::optional<QString>(QStringLiteral("Share: \\\\files\\team\nSecond line"))
            << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("a place and a link")
            << QByteArray("SUMMARY:Call\r\nLOCATION:Caf\xC3\xA9 M\xC3\xBCller\\, Room 2\\; upstairs\r\n"
                          "URL:https://meet.example.com/j/42?pwd=a,b;c\r\n")
            << QStringLiteral("Call") << std::optional<QString>()
            << std::optional<QString>(QStringLiteral("Café Müller, Room 2; upstairs"))
            << std::optional<QString>(QStringLiteral("https://meet.example.com/j/42?pwd=a,b;c"));
    }

    void textIsReadAsItWasWritten()
    {
        QFETCH(QByteArray, properties);
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, notes);
        QFETCH(std::optional<QString>, location);
        QFETCH(std::optional<QString>, url);
        Fixture f;
        const QByteArray file = calendarWith("Social", "BEGIN:VEVENT\r\nUID:text\r\nDTSTAMP:20251201T000000Z\r\n"
                                                       "DTSTART:20260107T113000Z\r\nDTEND:20260107T123000Z\r\n"
                                                       + properties + "END:VEVENT\r\n");
        f.folder.writeFile(QStringLiteral("social.ics"), file);

        const auto events = f.store->events(utc("2026-01-07T00:00:00Z"), utc("2026-01-08T00:00:00Z"), berlin);
        const auto read = std::find_if(events.begin(), events.end(), [](const auto &event) {
            return event.identifier == QStringLiteral("social.ics/text");
        });
        QVERIFY(read != events.end());
        QCOMPARE(read->title, std::optional<QString>(title));
        QCOMPARE(read->notes, notes);
        QCOMPARE(read->location, location);
        QCOMPARE(read->url, url);

        const QString id = QStringLiteral("social.ics/text|1767785400");
        const auto details = f.details(id);
        QVERIFY(details);
        QCOMPARE(details->title, title);
        QCOMPARE(details->notes, notes.value_or(QString()));
        QVERIFY2(f.describe(7).contains(QStringLiteral("- Wed 7 Jan, 12:30–13:30 · ") + title
                                        + QStringLiteral(" (Social) [id: ") + id + QStringLiteral("]")),
                 qPrintable(f.describe(7)));
        QCOMPARE(f.folder.readFile(QStringLiteral("social.ics")), file);
    }

    // An edit that keeps the title and the notes (as the model or the card
    // passes back what it was shown) writes them escaped once, and again
    // once after a second edit.
    void anEditThatKeepsTheTextWritesItEscapedOnce()
    {
        Fixture f;
        // As Thunderbird writes an event: its own zone, long lines folded
        // at 75 octets.
        const QByteArray thunderbird =
            "BEGIN:VCALENDAR\r\n"
            "PRODID:-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN\r\n"
            "VERSION:2.0\r\n"
            "BEGIN:VTIMEZONE\r\n"
            "TZID:Europe/Berlin\r\n"
            "BEGIN:DAYLIGHT\r\n"
            "TZOFFSETFROM:+0100\r\n"
            "TZOFFSETTO:+0200\r\n"
            "TZNAME:CEST\r\n"
            "DTSTART:19700329T020000\r\n"
            "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
            "END:DAYLIGHT\r\n"
            "BEGIN:STANDARD\r\n"
            "TZOFFSETFROM:+0200\r\n"
            "TZOFFSETTO:+0100\r\n"
            "TZNAME:CET\r\n"
            "DTSTART:19701025T030000\r\n"
            "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
            "END:STANDARD\r\n"
            "END:VTIMEZONE\r\n"
            "BEGIN:VEVENT\r\n"
            "CREATED:20251215T101500Z\r\n"
            "LAST-MODIFIED:20251215T101732Z\r\n"
            "DTSTAMP:20251215T101732Z\r\n"
            "UID:5f1c2a9e-7b3d-4c61-9a0e-2d8f4b6c1e07\r\n"
            "SUMMARY:Lunch\\, Bob\\; 1:1\r\n"
            "DTSTART;TZID=Europe/Berlin:20260107T123000\r\n"
            "DTEND;TZID=Europe/Berlin:20260107T133000\r\n"
            "DESCRIPTION:Agenda:\\n- budget\\, Q3\\n- the shared folder \\\\\\\\fileserver\\\\t\r\n"
            " eam\\n\\nBring the printed plan\\; no laptops there.\r\n"
            "LOCATION:Caf\xC3\xA9 M\xC3\xBCller\\, Room 2\r\n"
            "TRANSP:OPAQUE\r\n"
            "END:VEVENT\r\n"
            "END:VCALENDAR\r\n";
        f.folder.writeFile(QStringLiteral("lunch.ics"), thunderbird);
        const QString id = QStringLiteral("lunch.ics/5f1c2a9e-7b3d-4c61-9a0e-2d8f4b6c1e07|1767785400");
        const auto shown = f.details(id);
        QVERIFY(shown);
        QCOMPARE(shown->title, QStringLiteral("Lunch, Bob; 1:1"));
        QCOMPARE(shown->notes, QStringLiteral("Agenda:\n- budget, Q3\n- the shared folder \\\\fileserver\\team\n\n"
                                              "Bring the printed plan; no laptops there."));
        QCOMPARE(f.folder.readFile(QStringLiteral("lunch.ics")), thunderbird);

        QCOMPARE(f.update(id, shown->title, QStringLiteral("2026-01-07T13:00"), QStringLiteral("2026-01-07T14:00"),
                          shown->notes),
                 QStringLiteral("Updated \"Lunch, Bob; 1:1\" to Wed 7 Jan, 13:00."));
        const QByteArray written =
            "BEGIN:VCALENDAR\r\n"
            "PRODID:-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN\r\n"
            "VERSION:2.0\r\n"
            "BEGIN:VTIMEZONE\r\n"
            "TZID:Europe/Berlin\r\n"
            "BEGIN:DAYLIGHT\r\n"
            "TZOFFSETFROM:+0100\r\n"
            "TZOFFSETTO:+0200\r\n"
            "TZNAME:CEST\r\n"
            "DTSTART:19700329T020000\r\n"
            "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
            "END:DAYLIGHT\r\n"
            "BEGIN:STANDARD\r\n"
            "TZOFFSETFROM:+0200\r\n"
            "TZOFFSETTO:+0100\r\n"
            "TZNAME:CET\r\n"
            "DTSTART:19701025T030000\r\n"
            "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
            "END:STANDARD\r\n"
            "END:VTIMEZONE\r\n"
            "BEGIN:VEVENT\r\n"
            "CREATED:20251215T101500Z\r\n"
            "UID:5f1c2a9e-7b3d-4c61-9a0e-2d8f4b6c1e07\r\n"
            "LOCATION:Caf\xC3\xA9 M\xC3\xBCller\\, Room 2\r\n"
            "TRANSP:OPAQUE\r\n"
            "DTSTART;TZID=Europe/Berlin:20260107T130000\r\n"
            "DTEND;TZID=Europe/Berlin:20260107T140000\r\n"
            "SUMMARY:Lunch\\, Bob\\; 1:1\r\n"
            "DESCRIPTION:Agenda:\\n- budget\\, Q3\\n- the shared folder \r\n"
            " \\\\\\\\fileserver\\\\team\\n\\nBring the printed plan\\; no laptops there.\r\n"
            "DTSTAMP:20260105T093000Z\r\n"
            "LAST-MODIFIED:20260105T093000Z\r\n"
            "SEQUENCE:1\r\n"
            "END:VEVENT\r\n"
            "END:VCALENDAR\r\n";
        QCOMPARE(f.folder.readFile(QStringLiteral("lunch.ics")), written);

        const QString moved = QStringLiteral("lunch.ics/5f1c2a9e-7b3d-4c61-9a0e-2d8f4b6c1e07|1767787200");
        const auto again = f.details(moved);
        QVERIFY(again);
        QCOMPARE(again->title, shown->title);
        QCOMPARE(again->notes, shown->notes);
        QCOMPARE(f.update(moved, again->title, QStringLiteral("2026-01-07T13:00"), QStringLiteral("2026-01-07T14:00"),
                          again->notes),
                 QStringLiteral("Updated \"Lunch, Bob; 1:1\" to Wed 7 Jan, 13:00."));
        QCOMPARE(f.folder.readFile(QStringLiteral("lunch.ics")), QByteArray(written).replace("SEQUENCE:1", "SEQUENCE:2"));
    }

    void anotherProgramsChangeIsKept()
    {
        Fixture f;
        QVERIFY(f.ids(7).contains(lunch));
        // Another calendar program adds an event after the listing.
        QByteArray text = workCalendar;
        text.replace("END:VCALENDAR\r\n", "BEGIN:VEVENT\r\nUID:added-elsewhere\r\nDTSTAMP:20251201T000000Z\r\n"
                                          "DTSTART:20260107T150000Z\r\nSUMMARY:Dentist\r\nEND:VEVENT\r\n"
                                          "END:VCALENDAR\r\n");
        f.folder.writeFile(QStringLiteral("work.ics"), text);
        QCOMPARE(f.update(lunch, QStringLiteral("Lunch"), QStringLiteral("2026-01-06T12:30"), QString()),
                 QStringLiteral("Updated \"Lunch\" to Tue 6 Jan, 12:30."));
        QCOMPARE(f.remove(firstWeek), QStringLiteral("Deleted \"Stand-up\"."));
        QCOMPARE(f.eventsOf(QStringLiteral("work.ics"), QStringLiteral("added-elsewhere")).size(), 1);
        QCOMPARE(f.eventsOf(QStringLiteral("work.ics"), QStringLiteral("lunch"))[0].writtenStart,
                 QStringLiteral("DTSTART:20260106T123000"));
    }
};

QTEST_GUILESS_MAIN(CalendarOccurrencesTest)
#include "CalendarOccurrencesTest.moc"
