// The calendar tools over real .ics files in a temporary folder: the list
// with its duplicates merged, a draft whose Save writes the event, a change
// to one occurrence of a weekly event, a deletion, and the refusals, which
// show no card.
#include "CalendarFolder.h"
#include "ManualClock.h"
#include "ToolCall.h"

#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Conversation/Widgets/CalendarWidgets.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QTest>

#include <unicode/locid.h>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Platform::IcsCalendarStore;

namespace {

const QTimeZone london("Europe/London");

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

QByteArray calendarWith(const QByteArray &title, const QByteArray &events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tests//Calendar//EN\r\nX-WR-CALNAME:" + title + "\r\n"
        + events + "END:VCALENDAR\r\n";
}

QByteArray event(const QByteArray &uid, const QByteArray &summary, const QByteArray &start, const QByteArray &end,
                 const QByteArray &extra = {})
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20251201T000000Z\r\nDTSTART:" + start + "\r\nDTEND:" + end
        + "\r\nSUMMARY:" + summary + "\r\n" + extra + "END:VEVENT\r\n";
}

// A weekly stand-up in Work from Monday 5 January 2026, 09:00–09:30 UTC
// (London is on UTC in January); the same "Sync" at 12:00 in Work and (as
// "SYNC") in Home, and one a minute later in Home; an all-day holiday.
struct Fixture
{
    CalendarFolder folder;
    ManualClock clock{utc("2026-01-05T08:00:00Z")};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::shared_ptr<IcsCalendarStore> store = std::make_shared<IcsCalendarStore>(folder.path(), defaults, clock);
    CalendarService service{store, [] { return london; }, &clock};

    Fixture()
    {
        defaults.setBool(IcsCalendarStore::accessGrantedKey, true);
        folder.writeFile(QStringLiteral("work.ics"),
                         calendarWith("Work", event("standup", "Stand-up", "20260105T090000Z", "20260105T093000Z",
                                                    "RRULE:FREQ=WEEKLY;COUNT=4\r\n")
                                                  + event("sync-w", "Sync", "20260106T120000Z", "20260106T123000Z")));
        folder.writeFile(QStringLiteral("home.ics"),
                         calendarWith("Home", event("sync-h", "SYNC", "20260106T120000Z", "20260106T123000Z")
                                                  + event("sync-later", "Sync", "20260106T120100Z", "20260106T123000Z")
                                                  + "BEGIN:VEVENT\r\nUID:holiday\r\nDTSTAMP:20251201T000000Z\r\n"
                                                    "DTSTART;VALUE=DATE:20260108\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\n"));
    }

    ToolCall call(ToolSpec (*build)(CalendarService &, QPointer<QObject>), const QJsonObject &arguments)
    {
        return ToolCall::run(build(service, nullptr), arguments);
    }
};

const CalendarComposePayload *composeCard(const ToolCall &call)
{
    return call.widget() ? call.widget()->payload<CalendarComposePayload>() : nullptr;
}

} // namespace

class CalendarToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    }

    void theListMergesDuplicatesAndNamesTheCalendars()
    {
        Fixture f;
        const ToolCall listed = f.call(&ToolRegistry::getCalendarEvents, {});
        QVERIFY(listed.widget());
        QCOMPARE(listed.widget()->kind, QStringLiteral("CalendarReadPayload"));
        QVERIFY(listed.widget()->replacesRepeats);
        const auto *card = listed.widget()->payload<CalendarReadPayload>();
        QVERIFY(card);
        QCOMPARE(card->heading, QStringLiteral("Next 7 days"));
        QCOMPARE(card->icon, WidgetIcon::app(WidgetIcon::Mark::appleCalendar));
        QStringList rows;
        for (const auto &row : card->events)
            rows << row.title + QLatin1Char('/') + row.calendar.value_or(QString());
        // Of the two at 12:00 (the same title but for its letters' case),
        // the one listed first stays; the one a minute later stays too. The
        // next stand-up is beyond the seven days.
        QCOMPARE(rows, (QStringList{"Stand-up/Work", "SYNC/Home", "Sync/Home", "Holiday/Home"}));
        QCOMPARE(listed.text,
                 QStringLiteral("Events in the next 7 day(s):\n"
                                "- Mon 5 Jan, 09:00–09:30 · Stand-up (Work) [id: work.ics/standup|1767603600]\n"
                                "- Tue 6 Jan, 12:00–12:30 · SYNC (Home) [id: home.ics/sync-h|1767700800]\n"
                                "- Tue 6 Jan, 12:01–12:30 · Sync (Home) [id: home.ics/sync-later|1767700860]\n"
                                "- Thu 8 Jan, All day · Holiday (Home) [id: home.ics/holiday|1767830400]\n"
                                "Calendars new events can go into (default first): Home, Work"));
    }

    void theDaysAreClamped_data()
    {
        QTest::addColumn<QJsonValue>("days");
        QTest::addColumn<QString>("heading");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("Next 7 days");
        QTest::newRow("zero") << QJsonValue(0) << QStringLiteral("Next 24 hours");
        QTest::newRow("negative") << QJsonValue(-3) << QStringLiteral("Next 24 hours");
        QTest::newRow("one") << QJsonValue(1) << QStringLiteral("Next 24 hours");
        QTest::newRow("beyond") << QJsonValue(31) << QStringLiteral("Next 30 days");
        QTest::newRow("text") << QJsonValue("3") << QStringLiteral("Next 3 days");
    }

    void theDaysAreClamped()
    {
        QFETCH(QJsonValue, days);
        QFETCH(QString, heading);
        Fixture f;
        QJsonObject arguments;
        if (!days.isUndefined())
            arguments.insert(QStringLiteral("days_ahead"), days);
        const ToolCall listed = f.call(&ToolRegistry::getCalendarEvents, arguments);
        QVERIFY(listed.widget());
        QCOMPARE(listed.widget()->payload<CalendarReadPayload>()->heading, heading);
    }

    void anEmptyWindowStillShowsTheCard()
    {
        Fixture f;
        f.clock.setWallNow(utc("2026-03-01T08:00:00Z"));
        const ToolCall listed = f.call(&ToolRegistry::getCalendarEvents, {{"days_ahead", 2}});
        QVERIFY(listed.widget());
        QVERIFY(listed.widget()->payload<CalendarReadPayload>()->events.isEmpty());
        QCOMPARE(listed.text, QStringLiteral("No events in the next 2 day(s).\n"
                                             "Calendars new events can go into (default first): Home, Work"));
    }

    void aDraftIsSavedByItsCard()
    {
        Fixture f;
        const ToolCall drafted = f.call(&ToolRegistry::createCalendarEvent,
                                        {{"title", "Dentist"}, {"start", "2026-01-07T06:00:00"},
                                         {"notes", "Bring the form"}, {"calendar", "work"}});
        QCOMPARE(drafted.text,
                 QStringLiteral("Event draft shown for review: Wed 7 Jan 2026, 06:00 – Wed 7 Jan 2026, 07:00 "
                                "(Europe/London). Use these exact local times in your reply. It has NOT been "
                                "created; the user can edit it and press Save."));
        const CalendarComposePayload *card = composeCard(drafted);
        QVERIFY(card);
        QVERIFY(!drafted.widget()->replacesRepeats);
        QCOMPARE(card->heading, QStringLiteral("New event"));
        QCOMPARE(card->calendarName, std::optional<QString>(QStringLiteral("Work")));
        QCOMPARE(card->notes, QStringLiteral("Bring the form"));
        QCOMPARE(card->successPrefix, QStringLiteral("Created \""));
        QCOMPARE(card->workingLabel, QStringLiteral("Adding"));
        QCOMPARE(card->doneLabel, QStringLiteral("Added"));
        // Nothing is written before Save.
        QCOMPARE(f.folder.events(QStringLiteral("work.ics")).size(), 2);

        // Save with the card's edited values, as the card passes them.
        const QString saved = QCoro::waitFor(card->create(QStringLiteral("Dentist (moved)"),
                                                          QStringLiteral("2026-01-07T08:00:00Z"),
                                                          QStringLiteral("2026-01-07T08:45:00Z"),
                                                          QStringLiteral("Bring the form")));
        QCOMPARE(saved, QStringLiteral("Created \"Dentist (moved)\" on Wed 7 Jan, 08:00."));
        const auto events = f.folder.events(QStringLiteral("work.ics"));
        QCOMPARE(events.size(), 3);
        QCOMPARE(events.last().summary, QStringLiteral("Dentist (moved)"));
        QCOMPARE(events.last().start, utc("2026-01-07T08:00:00Z"));
        QCOMPARE(events.last().end, utc("2026-01-07T08:45:00Z"));
        QCOMPARE(events.last().description, std::optional<QString>(QStringLiteral("Bring the form")));
    }

    void aDraftWithoutCalendarGoesToTheDefault()
    {
        Fixture f;
        const ToolCall drafted = f.call(&ToolRegistry::createCalendarEvent,
                                        {{"title", "Walk"}, {"start", "2026-01-07T18:00"}, {"calendar", "  "}});
        const CalendarComposePayload *card = composeCard(drafted);
        QVERIFY(card);
        QCOMPARE(card->calendarName, std::optional<QString>(QStringLiteral("Home")));
        QCOMPARE(QCoro::waitFor(card->create(QStringLiteral("Walk"), QStringLiteral("2026-01-07T18:00:00Z"),
                                             std::nullopt, std::nullopt)),
                 QStringLiteral("Created \"Walk\" on Wed 7 Jan, 18:00."));
        QCOMPARE(f.folder.events(QStringLiteral("home.ics")).size(), 4);
    }

    void refusalsShowNoCard_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("answer");
        const QString missing = QStringLiteral("Missing title or start time.");
        const QString missingID = QStringLiteral("Missing event_id. Call get_calendar_events first.");
        QTest::newRow("no title") << "compose" << QJsonObject{{"start", "2026-01-07T06:00"}} << missing;
        QTest::newRow("title not text") << "compose" << QJsonObject{{"title", 4}, {"start", "2026-01-07T06:00"}}
                                        << missing;
        QTest::newRow("unreadable start")
            << "compose" << QJsonObject{{"title", "A"}, {"start", "tomorrow"}}
            << QStringLiteral("Couldn't read the event start time. Use a date and time such as 2026-10-26T06:00:00.");
        QTest::newRow("end before start")
            << "compose" << QJsonObject{{"title", "A"}, {"start", "2026-01-07T06:00"}, {"end", "2026-01-07T05:00"}}
            << QStringLiteral("The event end must be after its start.");
        QTest::newRow("no such calendar")
            << "compose" << QJsonObject{{"title", "A"}, {"start", "2026-01-07T06:00"}, {"calendar", "Gym"}}
            << QStringLiteral("There's no calendar called \"Gym\". Calendars: Home, Work.");
        QTest::newRow("edit without id") << "edit" << QJsonObject{{"title", "B"}} << missingID;
        QTest::newRow("edit of a stale id")
            << "edit" << QJsonObject{{"event_id", "work.ics/gone|1767603600"}}
            << QStringLiteral("That event isn't in Calendar any more. Call get_calendar_events for current ids.");
        QTest::newRow("edit into no such calendar")
            << "edit" << QJsonObject{{"event_id", "work.ics/sync-w|1767700800"}, {"calendar", " "}}
            << QStringLiteral("There's no calendar called \" \". Calendars: Home, Work.");
        QTest::newRow("edit with an unreadable start")
            << "edit" << QJsonObject{{"event_id", "work.ics/sync-w|1767700800"}, {"start", "2026-01-07"}}
            << QStringLiteral("Couldn't read the event start time. Use a date and time such as 2026-10-26T06:00:00.");
        QTest::newRow("delete without id") << "delete" << QJsonObject() << missingID;
    }

    void refusalsShowNoCard()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, answer);
        Fixture f;
        const auto build = tool == QLatin1String("compose") ? &ToolRegistry::createCalendarEvent
            : tool == QLatin1String("edit")                 ? &ToolRegistry::editCalendarEvent
                                                            : &ToolRegistry::deleteCalendarEvent;
        const ToolCall refused = f.call(build, arguments);
        QCOMPARE(refused.text, answer);
        QVERIFY(refused.events.isEmpty());
    }

    void anEditChangesOneOccurrenceOfAWeeklyEvent()
    {
        Fixture f;
        const QString secondWeek = QStringLiteral("work.ics/standup|1768208400");
        // Only the start moves: the event keeps its half hour.
        const ToolCall edited = f.call(&ToolRegistry::editCalendarEvent,
                                       {{"event_id", secondWeek}, {"start", "2026-01-12T10:00:00"}});
        QCOMPARE(edited.text, QStringLiteral("Edit shown for review: Mon 12 Jan 2026, 10:00 – Mon 12 Jan 2026, 10:30 "
                                             "(Europe/London). It has NOT been saved; the user can adjust it and "
                                             "press Save."));
        const CalendarComposePayload *card = composeCard(edited);
        QVERIFY(card);
        QCOMPARE(card->heading, QStringLiteral("Edit this occurrence"));
        QCOMPARE(card->title, QStringLiteral("Stand-up"));
        QCOMPARE(card->calendarName, std::optional<QString>(QStringLiteral("Work")));
        QCOMPARE(card->successPrefix, QStringLiteral("Updated \""));
        QCOMPARE(card->doneLabel, QStringLiteral("Saved"));

        const QString saved = QCoro::waitFor(card->create(QStringLiteral("Stand-up"),
                                                          QStringLiteral("2026-01-12T10:00:00Z"),
                                                          QStringLiteral("2026-01-12T10:30:00Z"), std::nullopt));
        QCOMPARE(saved, QStringLiteral("Updated \"Stand-up\" to Mon 12 Jan, 10:00."));
        // The series stays; one override moves the second week.
        int overrides = 0;
        for (const auto &written : f.folder.events(QStringLiteral("work.ics"))) {
            if (written.uid != QLatin1String("standup"))
                continue;
            if (written.recurrenceId) {
                ++overrides;
                QCOMPARE(*written.recurrenceId, utc("2026-01-12T09:00:00Z"));
                QCOMPARE(written.start, utc("2026-01-12T10:00:00Z"));
                QCOMPARE(written.end, utc("2026-01-12T10:30:00Z"));
            } else {
                QVERIFY(written.hasRule);
                QCOMPARE(written.start, utc("2026-01-05T09:00:00Z"));
            }
        }
        QCOMPARE(overrides, 1);
    }

    void anEditWithOnlyAnEndKeepsTheStart()
    {
        Fixture f;
        const ToolCall edited = f.call(&ToolRegistry::editCalendarEvent,
                                       {{"event_id", "work.ics/sync-w|1767700800"},
                                        {"end", "2026-01-06T13:15:00"},
                                        {"notes", "Agenda"},
                                        {"calendar", "home"}});
        const CalendarComposePayload *card = composeCard(edited);
        QVERIFY(card);
        QCOMPARE(card->heading, QStringLiteral("Edit event"));
        QCOMPARE(card->timing.start, utc("2026-01-06T12:00:00Z"));
        QCOMPARE(card->timing.end, utc("2026-01-06T13:15:00Z"));
        QCOMPARE(card->notes, QStringLiteral("Agenda"));
        // The calendar as the model wrote it.
        QCOMPARE(card->calendarName, std::optional<QString>(QStringLiteral("home")));
    }

    // An event as GNOME Calendar writes it, its title and notes holding
    // commas and semicolons: the list and the edit card show them as typed,
    // listing leaves the file alone, and the card's Save writes them escaped
    // once.
    void escapedTextIsShownAsTypedAndSavedOnce()
    {
        Fixture f;
        const QByteArray gnome = "BEGIN:VCALENDAR\r\n"
                                 "CALSCALE:GREGORIAN\r\n"
                                 "PRODID:-//Ximian//NONSGML Evolution Calendar//EN\r\n"
                                 "VERSION:2.0\r\n"
                                 "X-WR-CALNAME:Friends\r\n"
                                 "BEGIN:VEVENT\r\n"
                                 "UID:20251220T083000Z-4821-1000-1@laptop\r\n"
                                 "DTSTAMP:20251220T083000Z\r\n"
                                 "DTSTART:20260106T170000Z\r\n"
                                 "DTEND:20260106T180000Z\r\n"
                                 "SEQUENCE:1\r\n"
                                 "SUMMARY:Drinks\\, Anna\\; Tom\r\n"
                                 "DESCRIPTION:Meet at the bar\\, not the caf\xC3\xA9.\\nBring: cards\\; dice\r\n"
                                 "CREATED:20251220T083000Z\r\n"
                                 "LAST-MODIFIED:20251220T083000Z\r\n"
                                 "END:VEVENT\r\n"
                                 "END:VCALENDAR\r\n";
        f.folder.writeFile(QStringLiteral("friends.ics"), gnome);
        const QString id = QStringLiteral("friends.ics/20251220T083000Z-4821-1000-1@laptop|1767718800");

        const ToolCall listed = f.call(&ToolRegistry::getCalendarEvents, {{"days_ahead", 2}});
        QCOMPARE(listed.text,
                 QStringLiteral("Events in the next 2 day(s):\n"
                                "- Mon 5 Jan, 09:00–09:30 · Stand-up (Work) [id: work.ics/standup|1767603600]\n"
                                "- Tue 6 Jan, 12:00–12:30 · SYNC (Home) [id: home.ics/sync-h|1767700800]\n"
                                "- Tue 6 Jan, 12:01–12:30 · Sync (Home) [id: home.ics/sync-later|1767700860]\n"
                                "- Tue 6 Jan, 17:00–18:00 · Drinks, Anna; Tom (Friends) [id: ")
                     + id + QStringLiteral("]\nCalendars new events can go into (default first): Friends, Home, Work"));
        QVERIFY(listed.widget());
        QCOMPARE(listed.widget()->payload<CalendarReadPayload>()->events.at(3).title, QStringLiteral("Drinks, Anna; Tom"));
        QCOMPARE(f.folder.readFile(QStringLiteral("friends.ics")), gnome);

        const ToolCall edited = f.call(&ToolRegistry::editCalendarEvent, {{"event_id", id}, {"start", "2026-01-06T18:00"}});
        const CalendarComposePayload *card = composeCard(edited);
        QVERIFY(card);
        QCOMPARE(card->title, QStringLiteral("Drinks, Anna; Tom"));
        QCOMPARE(card->notes, QStringLiteral("Meet at the bar, not the café.\nBring: cards; dice"));
        QCOMPARE(f.folder.readFile(QStringLiteral("friends.ics")), gnome);

        QCOMPARE(QCoro::waitFor(card->create(card->title, QStringLiteral("2026-01-06T18:00:00Z"),
                                             QStringLiteral("2026-01-06T19:00:00Z"), card->notes)),
                 QStringLiteral("Updated \"Drinks, Anna; Tom\" to Tue 6 Jan, 18:00."));
        const QList<QByteArray> lines = f.folder.readFile(QStringLiteral("friends.ics")).split('\n');
        QVERIFY(lines.contains("SUMMARY:Drinks\\, Anna\\; Tom\r"));
        QVERIFY(lines.contains("DESCRIPTION:Meet at the bar\\, not the caf\xC3\xA9.\\nBring: cards\\; dice\r"));
    }

    // A title of two lines (as a calendar program stores a pasted title)
    // is listed on its event's one line, which still ends with its id; the
    // card and the edit keep the title as stored.
    void aTitleOfTwoLinesIsListedOnOneLine()
    {
        Fixture f;
        f.folder.writeFile(QStringLiteral("team.ics"),
                           calendarWith("Team", ::event("review", "plan\\nbring the slides\\n", "20260106T170000Z",
                                                      "20260106T180000Z")));
        const QString id = QStringLiteral("team.ics/review|1767718800");
        const ToolCall listed = f.call(&ToolRegistry::getCalendarEvents, {{"days_ahead", 2}});
        const QStringList lines = listed.text.split(u'\n');
        QCOMPARE(lines.size(), 1 + 4 + 1);
        QVERIFY(lines.contains(QStringLiteral("- Tue 6 Jan, 17:00–18:00 · plan bring the slides (Team) [id: ") + id
                               + QLatin1Char(']')));
        QVERIFY(listed.widget());
        QCOMPARE(listed.widget()->payload<CalendarReadPayload>()->events.at(3).title,
                 QStringLiteral("plan\nbring the slides\n"));

        const ToolCall edited = f.call(&ToolRegistry::editCalendarEvent, {{"event_id", id}});
        QVERIFY(composeCard(edited));
        QCOMPARE(composeCard(edited)->title, QStringLiteral("plan\nbring the slides\n"));
    }

    void aDeletionIsConfirmedOnItsCard()
    {
        Fixture f;
        const ToolCall asked = f.call(&ToolRegistry::deleteCalendarEvent, {{"event_id", "work.ics/standup|1768208400"}});
        QCOMPARE(asked.text, QStringLiteral("Asked the user to confirm deleting \"Stand-up\" (Mon 12 Jan, 09:00–09:30). "
                                            "It has NOT been deleted yet."));
        QVERIFY(asked.widget());
        const auto *card = asked.widget()->payload<CalendarDeletePayload>();
        QVERIFY(card);
        QCOMPARE(card->when, QStringLiteral("Mon 12 Jan, 09:00–09:30"));
        QCOMPARE(card->calendarName, QStringLiteral("Work"));
        QVERIFY(card->repeats);
        QCOMPARE(QCoro::waitFor(card->deleteEvent()), QStringLiteral("Deleted \"Stand-up\"."));
        QStringList left;
        const ToolCall listed = f.call(&ToolRegistry::getCalendarEvents, {{"days_ahead", 30}});
        for (const auto &row : listed.widget()->payload<CalendarReadPayload>()->events)
            left << row.id;
        QVERIFY(!left.contains(QStringLiteral("work.ics/standup|1768208400")));
        QVERIFY(left.contains(QStringLiteral("work.ics/standup|1768813200")));

        const ToolCall holiday = f.call(&ToolRegistry::deleteCalendarEvent, {{"event_id", "home.ics/holiday|1767830400"}});
        QCOMPARE(holiday.widget()->payload<CalendarDeletePayload>()->when, QStringLiteral("Thu 8 Jan, all day"));
    }
};

QTEST_GUILESS_MAIN(CalendarToolsTest)
#include "CalendarToolsTest.moc"
