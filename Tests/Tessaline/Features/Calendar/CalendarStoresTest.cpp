// One set of cases for both calendar stores Tessaline uses on Linux: the
// folder of .ics files, and the desktop's own calendars in Evolution Data
// Server (a registry and calendar factory of the test's own on its session
// bus). Another calendar program makes the calendars and events (files
// written as such programs write them; sources and events made through
// libecal) and reads back what Tessaline wrote; Tessaline reads and writes
// through the calendar service, as the assistant's tools do.
#include "Platform/Linux/EdsCalendarStore.h"
#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Calendar/CalendarService.h"

#include "CalendarFolder.h"
#include "EvolutionDataServer.h"
#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "ManualClock.h"
#include "TaskProbe.h"

#include <QFile>
#include <QStringList>
#include <QTest>

#include <unicode/locid.h>

#include <ctime>
#include <functional>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Platform::ConsentingCalendarStore;

namespace {

const QTimeZone berlin("Europe/Berlin");

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// A weekly stand-up (09:00 London, five weeks from 5 January 2026) whose
// third week is excluded and whose second week moved to 10:30; an event in
// a zone the calendar defines itself; a floating lunch without end; a late
// shift past midnight; an all-day holiday; a title and notes with the
// characters iCalendar escapes.
const QByteArray workEvents = "BEGIN:VTIMEZONE\r\n"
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
                              "BEGIN:VEVENT\r\n"
                              "UID:punctuation\r\n"
                              "DTSTAMP:20251201T000000Z\r\n"
                              "DTSTART:20260107T160000Z\r\n"
                              "DTEND:20260107T170000Z\r\n"
                              "SUMMARY:Lunch\\, Bob\\; Ann\r\n"
                              "DESCRIPTION:Bring C:\\\\temp\\nand a\\, b\\; c\r\n"
                              "END:VEVENT\r\n";

const QByteArray teamEvents = "BEGIN:VEVENT\r\n"
                              "UID:offsite\r\n"
                              "DTSTAMP:20251201T000000Z\r\n"
                              "DTSTART:20260107T100000Z\r\n"
                              "DTEND:20260107T110000Z\r\n"
                              "SUMMARY:Offsite\r\n"
                              "END:VEVENT\r\n";

// New York as calendar programs define it beside their events: Thunderbird
// under the zone's own name, Evolution and GNOME Calendar under libical's
// name for it. (Either way the rules since 2007.)
QByteArray newYorkZone(const QByteArray &tzid)
{
    return "BEGIN:VTIMEZONE\r\n"
           "TZID:" + tzid + "\r\n"
           "X-LIC-LOCATION:America/New_York\r\n"
           "BEGIN:DAYLIGHT\r\n"
           "TZOFFSETFROM:-0500\r\n"
           "TZOFFSETTO:-0400\r\n"
           "TZNAME:EDT\r\n"
           "DTSTART:19700308T020000\r\n"
           "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
           "END:DAYLIGHT\r\n"
           "BEGIN:STANDARD\r\n"
           "TZOFFSETFROM:-0400\r\n"
           "TZOFFSETTO:-0500\r\n"
           "TZNAME:EST\r\n"
           "DTSTART:19701101T020000\r\n"
           "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
           "END:STANDARD\r\n"
           "END:VTIMEZONE\r\n";
}

// A call at 09:00 New York on 8 January, and a sync every Tuesday at 10:00
// New York from 6 January on, with times in that zone.
QByteArray bostonEvents(const QByteArray &tzid)
{
    return "BEGIN:VEVENT\r\n"
           "UID:call\r\n"
           "DTSTAMP:20251201T000000Z\r\n"
           "DTSTART;TZID=" + tzid + ":20260108T090000\r\n"
           "DTEND;TZID=" + tzid + ":20260108T093000\r\n"
           "SUMMARY:Call with Boston\r\n"
           "END:VEVENT\r\n"
           "BEGIN:VEVENT\r\n"
           "UID:sync\r\n"
           "DTSTAMP:20251201T000000Z\r\n"
           "DTSTART;TZID=" + tzid + ":20260106T100000\r\n"
           "DTEND;TZID=" + tzid + ":20260106T110000\r\n"
           "RRULE:FREQ=WEEKLY;BYDAY=TU\r\n"
           "SUMMARY:Sync with Boston\r\n"
           "END:VEVENT\r\n";
}

// The parameters a written time names its zone with (";TZID=…"; empty for
// UTC and floating times), and its wall-clock fields.
QString zoneOf(const QString &written)
{
    const qsizetype parameters = written.indexOf(QLatin1Char(';'));
    const qsizetype value = written.lastIndexOf(QLatin1Char(':'));
    return parameters < 0 || parameters > value ? QString() : written.mid(parameters, value - parameters);
}

QString wallClockOf(const QString &written)
{
    return written.mid(written.lastIndexOf(QLatin1Char(':')) + 1);
}

QByteArray vcalendar(const QString &title, const QByteArray &events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tests//Calendar//EN\r\nX-WR-CALNAME:" + title.toUtf8() + "\r\n"
        + events + "END:VCALENDAR\r\n";
}

// Another calendar program on the desktop, beside a store of Tessaline's.
class CalendarProgram
{
public:
    virtual ~CalendarProgram() = default;
    // A calendar titled `title` holding `events`; its identifier in the
    // store. A read-only one cannot be changed from Tessaline.
    virtual QString addCalendar(const QString &title, const QByteArray &events, bool writable = true) = 0;
    // Adds an event to a calendar after Tessaline has read it.
    virtual bool addLater(const QString &calendar, const QString &title, const QByteArray &events) = 0;
    // What a calendar holds now.
    virtual QList<CalendarFolder::Event> events(const QString &calendar) = 0;
    // The zones a calendar defines beside its events (their TZIDs); the
    // desktop's calendars write them a moment after a change.
    virtual QStringList timeZones(const QString &calendar) = 0;
    virtual std::shared_ptr<ConsentingCalendarStore> makeStore(Preferences &defaults, Clock &clock) = 0;
    // Until the store has every calendar made and their events (a
    // subscription is downloaded first).
    virtual void settle(const QStringList &) {}
};

class FolderProgram final : public CalendarProgram
{
public:
    QString addCalendar(const QString &title, const QByteArray &events, bool writable) override
    {
        const QString file = title.toLower() + QStringLiteral(".ics");
        m_folder.writeFile(file, vcalendar(title, events));
        if (!writable)
            QFile::setPermissions(m_folder.filePath(file), QFileDevice::ReadOwner);
        return file;
    }
    bool addLater(const QString &calendar, const QString &title, const QByteArray &events) override
    {
        QByteArray text = m_folder.readFile(calendar);
        if (text.isEmpty())
            text = vcalendar(title, {});
        text.replace("END:VCALENDAR\r\n", events + "END:VCALENDAR\r\n");
        m_folder.writeFile(calendar, text);
        return true;
    }
    QList<CalendarFolder::Event> events(const QString &calendar) override { return m_folder.events(calendar); }
    QStringList timeZones(const QString &calendar) override { return m_folder.timeZones(calendar); }
    std::shared_ptr<ConsentingCalendarStore> makeStore(Preferences &defaults, Clock &clock) override
    {
        return std::make_shared<Platform::IcsCalendarStore>(m_folder.path(), defaults, clock);
    }

private:
    CalendarFolder m_folder;
};

class DesktopProgram final : public CalendarProgram
{
public:
    DesktopProgram(EvolutionDataServer &eds, FakeHttpServer &web) : m_eds(eds), m_web(web) {}
    ~DesktopProgram() override
    {
        for (const QString &calendar : std::as_const(m_made))
            m_eds.removeCalendar(calendar);
    }
    QString addCalendar(const QString &title, const QByteArray &events, bool writable) override
    {
        QString made;
        if (writable) {
            made = m_eds.addCalendar(title);
            if (!made.isEmpty() && !m_eds.receive(made, vcalendar(title, events)))
                qWarning().noquote() << "the events were not imported:" << m_eds.why();
        } else {
            // A subscription: the calendar a web address serves.
            const QString path = QStringLiteral("/") + title.toLower() + QStringLiteral(".ics");
            const QByteArray body = vcalendar(title, events);
            m_web.route("GET", path, [body](const RecordedRequest &) {
                return FakeResponse::text(body, 200, "text/calendar");
            });
            made = m_eds.addSubscription(title, m_web.url(path));
        }
        if (made.isEmpty())
            qWarning().noquote() << "no calendar:" << m_eds.why();
        else
            m_made << made;
        return made;
    }
    bool addLater(const QString &calendar, const QString &title, const QByteArray &events) override
    {
        return m_eds.receive(calendar, vcalendar(title, events));
    }
    QList<CalendarFolder::Event> events(const QString &calendar) override { return m_eds.events(calendar); }
    QStringList timeZones(const QString &calendar) override { return m_eds.timeZones(calendar); }
    std::shared_ptr<ConsentingCalendarStore> makeStore(Preferences &defaults, Clock &clock) override
    {
        auto store = std::make_shared<Platform::EdsCalendarStore>(defaults, clock);
        m_store = store;
        return store;
    }
    void settle(const QStringList &expected) override
    {
        const auto store = m_store.lock();
        QVERIFY(store);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QStringList listed;
                for (const auto &calendar : store->calendars())
                    listed << calendar.identifier;
                return std::ranges::all_of(expected, [&](const QString &id) { return listed.contains(id); });
            }(),
            20000);
    }

private:
    EvolutionDataServer &m_eds;
    FakeHttpServer &m_web;
    QStringList m_made;
    std::weak_ptr<Platform::EdsCalendarStore> m_store;
};

const QString missing = QStringLiteral("That event isn't in Calendar any more. Call get_calendar_events for current ids.");
const QString readOnly = QStringLiteral("\"Offsite\" is in a calendar that can't be changed from this computer.");

} // namespace

class CalendarStoresTest : public QObject
{
    Q_OBJECT

    // The calendar service over one store with the calendars Work and Team
    // (read-only), in the user's zone Berlin, half an hour into the first
    // stand-up.
    struct Fixture
    {
        ManualClock clock{utc("2026-01-05T09:30:00Z")};
        Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
        std::unique_ptr<CalendarProgram> program;
        QString work;
        QString team;
        std::shared_ptr<ConsentingCalendarStore> store;
        std::unique_ptr<CalendarService> service;

        // `whileOpening` makes more calendars once the store is there,
        // before it has opened the first ones; their identifiers.
        Fixture(std::unique_ptr<CalendarProgram> other, bool withTeam,
                const std::function<QStringList(CalendarProgram &)> &whileOpening = {})
            : program(std::move(other))
        {
            defaults.setBool(ConsentingCalendarStore::accessGrantedKey, true);
            work = program->addCalendar(QStringLiteral("Work"), workEvents);
            if (withTeam)
                team = program->addCalendar(QStringLiteral("Team"), teamEvents, false);
            store = program->makeStore(defaults, clock);
            service = std::make_unique<CalendarService>(store, [] { return berlin; }, &clock);
            QStringList made{work};
            if (withTeam)
                made << team;
            if (whileOpening)
                made << whileOpening(*program);
            program->settle(made);
        }

        template<typename T>
        T wait(QCoro::Task<T> task)
        {
            TaskProbe<T> probe(std::move(task));
            if (!QTest::qWaitFor([&] { return probe.isDone(); }, 30000))
                qFatal("the calendar service did not answer");
            return probe.value();
        }
        QList<CalendarService::EventSummary> upcoming(int days)
        {
            const auto listed = wait(service->upcomingEventsDetailed(days));
            return listed ? *listed : QList<CalendarService::EventSummary>();
        }
        // The listing with the calendars' identifiers written as "WORK" and
        // "TEAM".
        QString describe(int days)
        {
            QString text = CalendarService::describe(upcoming(days), days);
            text.replace(work + QLatin1Char('/'), QStringLiteral("WORK/"));
            if (!team.isEmpty())
                text.replace(team + QLatin1Char('/'), QStringLiteral("TEAM/"));
            return text;
        }
        QStringList ids(int days)
        {
            QStringList found;
            for (const auto &event : upcoming(days))
                found << event.id;
            return found;
        }
        QString id(const QString &calendar, const char *rest) { return calendar + QLatin1Char('/') + QLatin1String(rest); }
        QString id(const QString &calendar, const char *uid, const char *start)
        {
            return calendar + QLatin1Char('/') + QLatin1String(uid) + QLatin1Char('|')
                + QString::number(utc(start).toSecsSinceEpoch());
        }
        std::expected<CalendarService::EventDetails, ServiceFailure> details(const QString &id)
        {
            return wait(service->details(id));
        }
        QString update(const QString &id, const QString &title, const QString &start, const QString &end,
                       const std::optional<QString> &notes = std::nullopt)
        {
            return wait(service->updateEvent(id, title, start, end, notes, std::nullopt));
        }
        QString remove(const QString &id) { return wait(service->deleteEvent(id)); }
        QList<CalendarFolder::Event> eventsOf(const QString &uid, const QString &calendar = {})
        {
            QList<CalendarFolder::Event> found;
            for (const auto &event : program->events(calendar.isEmpty() ? work : calendar)) {
                if (event.uid == uid)
                    found << event;
            }
            return found;
        }
    };

    std::unique_ptr<CalendarProgram> program(const QString &store)
    {
        if (store == QLatin1String("folder"))
            return std::make_unique<FolderProgram>();
        return std::make_unique<DesktopProgram>(m_eds, m_web);
    }

    static void stores()
    {
        QTest::addColumn<QString>("store");
        QTest::newRow("folder") << "folder";
        QTest::newRow("desktop") << "desktop";
    }

    EvolutionDataServer m_eds;
    ManualClock m_webClock;
    FakeHttpServer m_web{m_webClock};

private Q_SLOTS:
    void initTestCase()
    {
        // The machine's zone is never the user's here (the calendar
        // programs started below take it too).
        qputenv("TZ", "Europe/Berlin");
        tzset();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
        QVERIFY2(m_eds.start(), qPrintable(m_eds.why()));
        QVERIFY(m_web.listen());
    }

    // The desktop's calendars as its calendar programs show them.
    void theDesktopsCalendarsAreItsSources()
    {
        const QString work = m_eds.addCalendar(QStringLiteral("Work"), QStringLiteral("#3584e4"));
        m_web.route("GET", QStringLiteral("/holidays.ics"), [](const RecordedRequest &) {
            return FakeResponse::text(vcalendar(QStringLiteral("Holidays"), {}), 200, "text/calendar");
        });
        const QString holidays = m_eds.addSubscription(QStringLiteral("Holidays"), m_web.url(QStringLiteral("/holidays.ics")));
        QVERIFY(!work.isEmpty() && !holidays.isEmpty());
        ManualClock clock;
        Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
        Platform::EdsCalendarStore store(defaults, clock);
        using Calendar = Platform::CalendarStore::Calendar;
        const auto find = [&store](const QString &id) -> std::optional<Calendar> {
            for (const Calendar &calendar : store.calendars()) {
                if (calendar.identifier == id)
                    return calendar;
            }
            return std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(find(work) && find(holidays) && find(QStringLiteral("system-calendar")), 20000);
        QCOMPARE(*find(work), (Calendar{work, QStringLiteral("Work"), true, Calendar::Type::local,
                                        QStringLiteral("On This Computer"), QStringLiteral("#3584e4")}));
        const Calendar subscription = *find(holidays);
        QCOMPARE(subscription.type, Calendar::Type::subscription);
        QVERIFY(!subscription.allowsContentModifications);
        QCOMPARE(subscription.sourceTitle, QStringLiteral("On The Web"));
        // The desktop's own "Personal" calendar is where new events go.
        QCOMPARE(store.defaultCalendarForNewEvents()->identifier, QStringLiteral("system-calendar"));
        QVERIFY(m_eds.removeCalendar(work));
        QVERIFY(m_eds.removeCalendar(holidays));
        QTRY_VERIFY_WITH_TIMEOUT(!find(work), 20000);
        // The rest of the cases see only the calendars they make.
        QVERIFY(m_eds.setEnabled(QStringLiteral("system-calendar"), false));
        QVERIFY(m_eds.setEnabled(QStringLiteral("birthdays"), false));
        QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("system-calendar")), 20000);
    }

    void listsEveryOccurrenceWithItsOwnIdAndLine_data() { stores(); }
    void listsEveryOccurrenceWithItsOwnIdAndLine()
    {
        QFETCH(QString, store);
        Fixture f(program(store), true);
        // The first stand-up is under way; the third week is excluded, the
        // second moved; the last week lies beyond the three weeks.
        const QStringList listing{
            QStringLiteral("Events in the next 21 day(s):"),
            QStringLiteral("- Mon 5 Jan, 10:00–11:00 · Stand-up (Work) [id: WORK/series-1|1767603600]"),
            QStringLiteral("- Tue 6 Jan, 12:00 · Lunch (Work) [id: WORK/lunch|1767697200]"),
            QStringLiteral("- Tue 6 Jan, 14:00–14:30 · Review (Work) [id: WORK/review|1767704400]"),
            QStringLiteral("- Tue 6 Jan, 22:00–02:00 · Late shift (Work) [id: WORK/late|1767733200]"),
            QStringLiteral("- Wed 7 Jan, 11:00–12:00 · Offsite (Team) [id: TEAM/offsite|1767780000]"),
            QStringLiteral("- Wed 7 Jan, 17:00–18:00 · Lunch, Bob; Ann (Work) [id: WORK/punctuation|1767801600]"),
            QStringLiteral("- Thu 8 Jan, All day · Holiday (Work) [id: WORK/holiday|1767826800]"),
            QStringLiteral("- Mon 12 Jan, 11:30–12:30 · Stand-up (moved) (Work) [id: WORK/series-1|1768213800]"),
            QStringLiteral("- Mon 26 Jan, 10:00–11:00 · Stand-up (Work) [id: WORK/series-1|1769418000]")};
        // A subscription is there once it has been downloaded.
        QTRY_COMPARE_WITH_TIMEOUT(f.describe(21).split(QLatin1Char('\n')).size(), listing.size(), 20000);
        QCOMPARE(f.describe(21).split(QLatin1Char('\n')), listing);
        const auto punctuation = f.details(f.id(f.work, "punctuation|1767801600"));
        QVERIFY(punctuation);
        QCOMPARE(punctuation->notes, QStringLiteral("Bring C:\\temp\nand a, b; c"));
        const auto lunch = f.details(f.id(f.work, "lunch|1767697200"));
        QVERIFY(lunch);
        // A floating time without end is read in the user's zone and lasts
        // an hour; an all-day event ends at the end of its day.
        QCOMPARE(lunch->start, utc("2026-01-06T11:00:00Z"));
        QCOMPARE(lunch->end, utc("2026-01-06T12:00:00Z"));
        const auto holiday = f.details(f.id(f.work, "holiday|1767826800"));
        QVERIFY(holiday && holiday->isAllDay);
        QCOMPARE(holiday->end, utc("2026-01-08T23:00:00Z"));
        const auto moved = f.details(f.id(f.work, "series-1|1768213800"));
        QVERIFY(moved && moved->repeats);
    }

    void changingOneOccurrenceLeavesTheOthers_data() { stores(); }
    void changingOneOccurrenceLeavesTheOthers()
    {
        QFETCH(QString, store);
        Fixture f(program(store), false);
        const QString fourthWeek = f.id(f.work, "series-1|1769418000");
        QCOMPARE(f.update(fourthWeek, QStringLiteral("Stand-up (last)"), QStringLiteral("2026-01-26T11:00"),
                          QStringLiteral("2026-01-26T11:45"), QStringLiteral("Bring notes")),
                 QStringLiteral("Updated \"Stand-up (last)\" to Mon 26 Jan, 11:00."));
        // That week has an occurrence of its own beside the moved one.
        const auto series = f.eventsOf(QStringLiteral("series-1"));
        QCOMPARE(series.size(), 3);
        QVERIFY(series[0].hasRule);
        const auto changed = std::ranges::find(series, std::optional(utc("2026-01-26T09:00:00Z")),
                                               &CalendarFolder::Event::recurrenceId);
        QVERIFY(changed != series.end());
        QCOMPARE(changed->start, utc("2026-01-26T10:00:00Z"));
        QCOMPARE(changed->summary, QStringLiteral("Stand-up (last)"));
        QCOMPARE(changed->description, std::optional<QString>(QStringLiteral("Bring notes")));

        const QStringList ids = f.ids(30);
        QVERIFY(ids.contains(f.id(f.work, "series-1|1767603600")));
        QVERIFY(ids.contains(f.id(f.work, "series-1|1768213800")));
        QVERIFY(ids.contains(f.id(f.work, "series-1|1770022800")));
        QVERIFY(!ids.contains(fourthWeek));
        QCOMPARE(f.details(f.id(f.work, "series-1|1769421600"))->title, QStringLiteral("Stand-up (last)"));
        QCOMPARE(f.details(f.id(f.work, "series-1|1767603600"))->title, QStringLiteral("Stand-up"));

        // The moved week changes in its own occurrence; no third one comes.
        QCOMPARE(f.update(f.id(f.work, "series-1|1768213800"), QStringLiteral("Planning"),
                          QStringLiteral("2026-01-12T12:00"), QStringLiteral("2026-01-12T13:00")),
                 QStringLiteral("Updated \"Planning\" to Mon 12 Jan, 12:00."));
        QCOMPARE(f.eventsOf(QStringLiteral("series-1")).size(), 3);
        QCOMPARE(f.details(f.id(f.work, "series-1|1768215600"))->title, QStringLiteral("Planning"));

        // A plain event is changed in place; without notes it has none.
        QCOMPARE(f.update(f.id(f.work, "punctuation|1767801600"), QStringLiteral("Tea, Ann; \\o/"),
                          QStringLiteral("2026-01-07T18:00"), QStringLiteral("2026-01-07T19:00")),
                 QStringLiteral("Updated \"Tea, Ann; \\o/\" to Wed 7 Jan, 18:00."));
        const auto tea = f.eventsOf(QStringLiteral("punctuation"));
        QCOMPARE(tea.size(), 1);
        QCOMPARE(tea[0].summary, QStringLiteral("Tea, Ann; \\o/"));
        QCOMPARE(tea[0].start, utc("2026-01-07T17:00:00Z"));
        QCOMPARE(tea[0].description, std::nullopt);
    }

    // An edit writes the new times in the zone the event was written in,
    // so they keep their wall-clock time there whatever the zone's
    // daylight saving does: a call moved from January to July, and one
    // January week of a weekly series, whose July weeks stay where they
    // were. The zone is defined in the file as calendar programs define
    // it; a file that only names it gets its definition.
    void anEditKeepsTheZoneTheEventWasWrittenIn_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QByteArray>("tzid");
        QTest::addColumn<bool>("defined");
        for (const char *store : {"folder", "desktop"}) {
            QTest::addRow("%s, as Thunderbird writes", store) << store << QByteArray("America/New_York") << true;
            QTest::addRow("%s, as Evolution writes", store)
                << store << QByteArray("/freeassociation.sourceforge.net/America/New_York") << true;
            QTest::addRow("%s, zone named only", store) << store << QByteArray("America/New_York") << false;
        }
    }
    void anEditKeepsTheZoneTheEventWasWrittenIn()
    {
        QFETCH(QString, store);
        QFETCH(QByteArray, tzid);
        QFETCH(bool, defined);
        Fixture f(program(store), false);
        QVERIFY(f.program->addLater(f.work, QStringLiteral("Work"),
                                    (defined ? newYorkZone(tzid) : QByteArray()) + bostonEvents(tzid)));
        // The zone as the calendar holds it (the desktop's calendars name
        // a zone of the system's database by libical's name for it).
        const auto before = f.eventsOf(QStringLiteral("call"));
        QCOMPARE(before.size(), 1);
        const QString zone = zoneOf(before[0].writtenStart);
        QVERIFY2(zone.startsWith(QLatin1String(";TZID=")) && zone.endsWith(QLatin1String("America/New_York")),
                 qPrintable(zone));
        const QString defining = zone.mid(6);

        // 09:00 New York in July is 15:00 in Berlin.
        QCOMPARE(f.update(f.id(f.work, "call", "2026-01-08T14:00:00Z"), QStringLiteral("Call with Boston"),
                          QStringLiteral("2026-07-09T15:00"), QStringLiteral("2026-07-09T15:30")),
                 QStringLiteral("Updated \"Call with Boston\" to Thu 9 Jul, 15:00."));
        const auto call = f.eventsOf(QStringLiteral("call"));
        QCOMPARE(call.size(), 1);
        QCOMPARE(zoneOf(call[0].writtenStart), zone);
        QCOMPARE(wallClockOf(call[0].writtenStart), QStringLiteral("20260709T090000"));
        QCOMPARE(zoneOf(call[0].writtenEnd), zone);
        QCOMPARE(wallClockOf(call[0].writtenEnd), QStringLiteral("20260709T093000"));
        QCOMPARE(call[0].start, utc("2026-07-09T13:00:00Z"));

        // The second week moves an hour later, to 11:00 New York.
        QCOMPARE(f.update(f.id(f.work, "sync", "2026-01-13T15:00:00Z"), QStringLiteral("Sync (moved)"),
                          QStringLiteral("2026-01-13T17:00"), QStringLiteral("2026-01-13T18:00")),
                 QStringLiteral("Updated \"Sync (moved)\" to Tue 13 Jan, 17:00."));
        const auto sync = f.eventsOf(QStringLiteral("sync"));
        QCOMPARE(sync.size(), 2);
        QCOMPARE(sync[0].writtenStart, QStringLiteral("DTSTART") + zone + QStringLiteral(":20260106T100000"));
        QCOMPARE(sync[1].writtenRecurrenceId, QStringLiteral("RECURRENCE-ID") + zone + QStringLiteral(":20260113T100000"));
        QCOMPARE(sync[1].writtenStart, QStringLiteral("DTSTART") + zone + QStringLiteral(":20260113T110000"));
        QCOMPARE(sync[1].writtenEnd, QStringLiteral("DTEND") + zone + QStringLiteral(":20260113T120000"));
        // In July the weeks are at 10:00 New York, daylight saving time.
        QList<QDateTime> july;
        for (const auto &event : f.store->events(utc("2026-07-01T00:00:00Z"), utc("2026-07-15T00:00:00Z"), berlin)) {
            if (event.title == QStringLiteral("Sync with Boston"))
                july << event.start;
        }
        QCOMPARE(july, (QList<QDateTime>{utc("2026-07-07T14:00:00Z"), utc("2026-07-14T14:00:00Z")}));
        QCOMPARE(f.details(f.id(f.work, "sync", "2026-01-13T16:00:00Z"))->title, QStringLiteral("Sync (moved)"));

        // The zone is defined once beside the events.
        QTRY_COMPARE_WITH_TIMEOUT(f.program->timeZones(f.work).count(defining), 1, 5000);
    }

    // Times that come without a zone of the event's own are written in the
    // user's zone, defined beside them as calendar programs do: a new
    // event, and an all-day event given hours. A floating time stays
    // floating and a time in UTC stays in UTC.
    void timesOfNoZoneOfTheirOwnAreWrittenInTheUsersZone_data() { stores(); }
    void timesOfNoZoneOfTheirOwnAreWrittenInTheUsersZone()
    {
        QFETCH(QString, store);
        Fixture f(program(store), false);
        QCOMPARE(f.wait(f.service->createEvent(QStringLiteral("Dentist"), QStringLiteral("2026-07-09T08:30"),
                                               QStringLiteral("2026-07-09T09:15"), std::nullopt, std::nullopt)),
                 QStringLiteral("Created \"Dentist\" on Thu 9 Jul, 08:30."));
        const auto held = f.program->events(f.work);
        const auto dentist = std::ranges::find(held, QStringLiteral("Dentist"), &CalendarFolder::Event::summary);
        QVERIFY(dentist != held.end());
        QCOMPARE(dentist->writtenStart, QStringLiteral("DTSTART;TZID=Europe/Berlin:20260709T083000"));
        QCOMPARE(dentist->writtenEnd, QStringLiteral("DTEND;TZID=Europe/Berlin:20260709T091500"));
        QCOMPARE(dentist->start, utc("2026-07-09T06:30:00Z"));
        QTRY_VERIFY_WITH_TIMEOUT(f.program->timeZones(f.work).contains(QStringLiteral("Europe/Berlin")), 5000);

        QCOMPARE(f.update(f.id(f.work, "holiday|1767826800"), QStringLiteral("Holiday"), QStringLiteral("2026-01-08T10:00"),
                          QStringLiteral("2026-01-08T11:00")),
                 QStringLiteral("Updated \"Holiday\" to Thu 8 Jan, 10:00."));
        QCOMPARE(f.eventsOf(QStringLiteral("holiday"))[0].writtenStart,
                 QStringLiteral("DTSTART;TZID=Europe/Berlin:20260108T100000"));

        QCOMPARE(f.update(f.id(f.work, "lunch|1767697200"), QStringLiteral("Lunch"), QStringLiteral("2026-01-06T13:00"),
                          QStringLiteral("2026-01-06T14:00")),
                 QStringLiteral("Updated \"Lunch\" to Tue 6 Jan, 13:00."));
        QCOMPARE(f.eventsOf(QStringLiteral("lunch"))[0].writtenStart, QStringLiteral("DTSTART:20260106T130000"));

        QCOMPARE(f.update(f.id(f.work, "late|1767733200"), QStringLiteral("Late shift"),
                          QStringLiteral("2026-01-06T23:00"), QStringLiteral("2026-01-07T03:00")),
                 QStringLiteral("Updated \"Late shift\" to Tue 6 Jan, 23:00."));
        QCOMPARE(f.eventsOf(QStringLiteral("late"))[0].writtenStart, QStringLiteral("DTSTART:20260106T220000Z"));
    }

    // An event moved to another calendar keeps its zone there, with the
    // zone's definition: one in a zone its first calendar defines itself,
    // and one week of a series in London.
    void aMovedEventKeepsItsZone_data() { stores(); }
    void aMovedEventKeepsItsZone()
    {
        QFETCH(QString, store);
        QString home;
        Fixture f(program(store), false, [&](CalendarProgram &other) {
            home = other.addCalendar(QStringLiteral("Home"), {});
            return QStringList{home};
        });
        QVERIFY(!home.isEmpty());
        const QString london = zoneOf(f.eventsOf(QStringLiteral("series-1"))[0].writtenStart);
        QVERIFY2(london.endsWith(QLatin1String("Europe/London")), qPrintable(london));
        // Custom/Plus2 is two hours ahead of UTC, one of Berlin.
        QCOMPARE(f.wait(f.service->updateEvent(f.id(f.work, "review|1767704400"), QStringLiteral("Review"),
                                               QStringLiteral("2026-01-06T14:00"), QStringLiteral("2026-01-06T14:30"),
                                               std::nullopt, QStringLiteral("Home"))),
                 QStringLiteral("Updated \"Review\" to Tue 6 Jan, 14:00."));
        const auto review = f.eventsOf(QStringLiteral("review"), home);
        QCOMPARE(review.size(), 1);
        QCOMPARE(review[0].writtenStart, QStringLiteral("DTSTART;TZID=Custom/Plus2:20260106T150000"));
        QCOMPARE(review[0].start, utc("2026-01-06T13:00:00Z"));
        QVERIFY(f.eventsOf(QStringLiteral("review")).isEmpty());
        QVERIFY(f.details(f.id(home, "review|1767704400")));
        QTRY_VERIFY_WITH_TIMEOUT(f.program->timeZones(home).contains(QStringLiteral("Custom/Plus2")), 5000);

        QCOMPARE(f.wait(f.service->updateEvent(f.id(f.work, "series-1|1769418000"), QStringLiteral("Stand-up"),
                                               QStringLiteral("2026-01-26T11:00"), QStringLiteral("2026-01-26T12:00"),
                                               std::nullopt, QStringLiteral("Home"))),
                 QStringLiteral("Updated \"Stand-up\" to Mon 26 Jan, 11:00."));
        const auto moved = f.program->events(home);
        const auto standUp = std::ranges::find(moved, QStringLiteral("Stand-up"), &CalendarFolder::Event::summary);
        QVERIFY(standUp != moved.end());
        QCOMPARE(zoneOf(standUp->writtenStart), london);
        QCOMPARE(wallClockOf(standUp->writtenStart), QStringLiteral("20260126T100000"));
        QCOMPARE(standUp->writtenRecurrenceId, QString());
    }

    void anAllDayEventStaysAllDayOverWholeDays_data() { stores(); }
    void anAllDayEventStaysAllDayOverWholeDays()
    {
        QFETCH(QString, store);
        Fixture f(program(store), false);
        const QString holiday = f.id(f.work, "holiday|1767826800");
        QCOMPARE(f.update(holiday, QStringLiteral("Holidays"), QStringLiteral("2026-01-08T00:00"),
                          QStringLiteral("2026-01-10T00:00")),
                 QStringLiteral("Updated \"Holidays\" to Thu 8 Jan, 00:00."));
        const auto changed = f.details(holiday);
        QVERIFY(changed);
        QVERIFY(changed->isAllDay);
        QCOMPARE(changed->end, utc("2026-01-09T23:00:00Z"));
    }

    void deletingOneOccurrenceLeavesNextWeek_data() { stores(); }
    void deletingOneOccurrenceLeavesNextWeek()
    {
        QFETCH(QString, store);
        Fixture f(program(store), false);
        const QString firstWeek = f.id(f.work, "series-1|1767603600");
        const QString movedWeek = f.id(f.work, "series-1|1768213800");
        const QString fourthWeek = f.id(f.work, "series-1|1769418000");
        QCOMPARE(f.remove(firstWeek), QStringLiteral("Deleted \"Stand-up\"."));
        QCOMPARE(f.details(firstWeek), std::unexpected(ServiceFailure{missing}));
        QVERIFY(f.details(movedWeek));
        QVERIFY(f.details(fourthWeek));
        // The series' first occurrence is now the moved one.
        QCOMPARE(f.details(f.id(f.work, "series-1"))->id, movedWeek);
        QVERIFY(f.eventsOf(QStringLiteral("series-1"))[0].exdates.contains(utc("2026-01-05T09:00:00Z")));

        // The moved week goes, and the next week stays.
        QCOMPARE(f.remove(movedWeek), QStringLiteral("Deleted \"Stand-up (moved)\"."));
        const auto series = f.eventsOf(QStringLiteral("series-1"));
        QCOMPARE(series.size(), 1);
        QVERIFY(series[0].exdates.contains(utc("2026-01-12T09:00:00Z")));
        QVERIFY(f.details(fourthWeek));
        QCOMPARE(f.remove(movedWeek), QStringLiteral("That event isn't in Calendar any more."));
        QCOMPARE(f.update(movedWeek, QStringLiteral("Back"), QStringLiteral("2026-01-12T12:00"), QString()),
                 QStringLiteral("That event isn't in Calendar any more, so nothing was changed."));

        // A plain event leaves its calendar.
        QCOMPARE(f.remove(f.id(f.work, "late|1767733200")), QStringLiteral("Deleted \"Late shift\"."));
        QVERIFY(f.eventsOf(QStringLiteral("late")).isEmpty());
        QVERIFY(!f.eventsOf(QStringLiteral("review")).isEmpty());
    }

    void aReadOnlyCalendarIsRefusedBeforeTheTimes_data() { stores(); }
    void aReadOnlyCalendarIsRefusedBeforeTheTimes()
    {
        QFETCH(QString, store);
        Fixture f(program(store), true);
        const QString offsite = f.id(f.team, "offsite|1767780000");
        QTRY_VERIFY_WITH_TIMEOUT(f.ids(7).contains(offsite), 20000);
        QCOMPARE(f.update(offsite, QStringLiteral("Offsite"), QStringLiteral("not a time"), QString()), readOnly);
        QCOMPARE(f.remove(offsite), readOnly);
        QVERIFY(f.details(offsite));
        // New events can only go to the writable calendar.
        QCOMPARE(f.wait(f.service->writableCalendars()), QStringList{QStringLiteral("Work")});
    }

    void createsTheEventInTheCalendarNamed_data() { stores(); }
    void createsTheEventInTheCalendarNamed()
    {
        QFETCH(QString, store);
        Fixture f(program(store), false);
        QCOMPARE(f.wait(f.service->createEvent(QStringLiteral("Dentist; then lunch, maybe"),
                                               QStringLiteral("2026-01-09T08:30"), QStringLiteral("2026-01-09T09:15"),
                                               QStringLiteral("Line one\nC:\\x"), QStringLiteral("work"))),
                 QStringLiteral("Created \"Dentist; then lunch, maybe\" on Fri 9 Jan, 08:30."));
        const auto held = f.program->events(f.work);
        const auto created = std::ranges::find(held, QStringLiteral("Dentist; then lunch, maybe"),
                                               &CalendarFolder::Event::summary);
        QVERIFY(created != held.end());
        QCOMPARE(created->start, utc("2026-01-09T07:30:00Z"));
        QCOMPARE(created->end, utc("2026-01-09T08:15:00Z"));
        QCOMPARE(created->description, std::optional<QString>(QStringLiteral("Line one\nC:\\x")));
    }

    // Calendars another program makes while a store opens come in as they
    // open and are read with the others; a store closed while the ones
    // just made are still opening ends cleanly. Nothing on the way is worth
    // a warning (no calendar left opening, no operation left behind).
    void calendarsMadeWhileTheStoreOpensAreRead_data() { stores(); }
    void calendarsMadeWhileTheStoreOpensAreRead()
    {
        QFETCH(QString, store);
        LogCapture log;
        const auto event = [](const char *uid, const char *start, const char *end, const char *title) {
            return QByteArray("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTAMP:20251201T000000Z\r\nDTSTART:" + start
                + "\r\nDTEND:" + end + "\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\n";
        };
        QString gym;
        QString home;
        Fixture f(program(store), false, [&](CalendarProgram &other) {
            gym = other.addCalendar(QStringLiteral("Gym"), event("gym", "20260109T070000Z", "20260109T080000Z", "Swim"));
            home = other.addCalendar(QStringLiteral("Home"), event("home", "20260109T120000Z", "20260109T130000Z", "Plumber"));
            return QStringList{gym, home};
        });
        QVERIFY(!gym.isEmpty() && !home.isEmpty());
        const QStringList listing{
            QStringLiteral("Events in the next 7 day(s):"),
            QStringLiteral("- Mon 5 Jan, 10:00–11:00 · Stand-up (Work) [id: WORK/series-1|1767603600]"),
            QStringLiteral("- Tue 6 Jan, 12:00 · Lunch (Work) [id: WORK/lunch|1767697200]"),
            QStringLiteral("- Tue 6 Jan, 14:00–14:30 · Review (Work) [id: WORK/review|1767704400]"),
            QStringLiteral("- Tue 6 Jan, 22:00–02:00 · Late shift (Work) [id: WORK/late|1767733200]"),
            QStringLiteral("- Wed 7 Jan, 17:00–18:00 · Lunch, Bob; Ann (Work) [id: WORK/punctuation|1767801600]"),
            QStringLiteral("- Thu 8 Jan, All day · Holiday (Work) [id: WORK/holiday|1767826800]"),
            QStringLiteral("- Fri 9 Jan, 08:00–09:00 · Swim (Gym) [id: %1/gym|1767942000]").arg(gym),
            QStringLiteral("- Fri 9 Jan, 13:00–14:00 · Plumber (Home) [id: %1/home|1767960000]").arg(home)};
        QTRY_COMPARE_WITH_TIMEOUT(f.describe(7).split(QLatin1Char('\n')).size(), listing.size(), 20000);
        QCOMPARE(f.describe(7).split(QLatin1Char('\n')), listing);

        // One more, and the store closes while it opens.
        const QString later =
            f.program->addCalendar(QStringLiteral("Later"), event("later", "20260109T190000Z", "20260109T200000Z", "Film"));
        QVERIFY(!later.isEmpty());
        QTest::qWait(20);
        f.service.reset();
        f.store.reset();
        QTest::qWait(500);
        // The other program has it as it was made.
        const auto film = f.program->events(later);
        QCOMPARE(film.size(), 1);
        QCOMPARE(film[0].summary, QStringLiteral("Film"));
        QStringList warnings;
        for (const auto &line : log.lines()) {
            if (line.type != QtDebugMsg && line.type != QtInfoMsg && line.category.endsWith(QLatin1String("CalendarStore")))
                warnings << line.message;
        }
        QCOMPARE(warnings, QStringList());
    }

    void anotherProgramsChangeArrivesAsAChangeNotice_data() { stores(); }
    void anotherProgramsChangeArrivesAsAChangeNotice()
    {
        QFETCH(QString, store);
        Fixture f(program(store), false);
        int notices = 0;
        f.store->watchChanges([&notices] { ++notices; });
        QVERIFY(!f.ids(7).isEmpty());
        // Nothing is told while nothing changes.
        f.clock.advance(std::chrono::seconds(2));
        QTest::qWait(200);
        f.clock.advance(std::chrono::seconds(2));
        QCOMPARE(notices, 0);
        QVERIFY(f.program->addLater(f.work, QStringLiteral("Work"),
                                    "BEGIN:VEVENT\r\nUID:added-elsewhere\r\nDTSTAMP:20251201T000000Z\r\n"
                                    "DTSTART:20260107T150000Z\r\nDTEND:20260107T153000Z\r\nSUMMARY:Dentist\r\n"
                                    "END:VEVENT\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                f.clock.advance(std::chrono::milliseconds(100));
                return notices > 0;
            }(),
            20000);
        QVERIFY(f.ids(7).contains(f.id(f.work, "added-elsewhere|1767798000")));
        f.store->watchChanges({});
    }
};

QTEST_GUILESS_MAIN(CalendarStoresTest)
#include "CalendarStoresTest.moc"
