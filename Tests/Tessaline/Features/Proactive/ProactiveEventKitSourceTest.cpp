#include "CalendarFolder.h"
#include "ManualClock.h"
#include "TaskProbe.h"

#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEventKitSource.h"

#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Platform::IcsCalendarStore;

namespace {

const QTimeZone berlin("Europe/Berlin");

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), Qt::ISODate);
}

QByteArray calendar(const char *title, const QByteArray &events)
{
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nX-WR-CALNAME:") + title + "\r\n" + events
           + "END:VCALENDAR\r\n";
}

QByteArray event(const char *uid, const char *start, const QByteArray &more)
{
    return QByteArray("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTAMP:20260301T000000Z\r\nDTSTART;TZID=Europe/Berlin:" + start
           + "\r\nDURATION:PT1H\r\n" + more + "END:VEVENT\r\n";
}

const QByteArray workEvents =
    event("standup", "20260302T090000",
          "SUMMARY:Standup\r\n"
          "DESCRIPTION:Agenda https://zoom.us/j/99\r\n"
          "LOCATION:Room 1 https://meet.google.com/loc-link\r\n"
          "URL:https://example.com/not-a-meeting\r\n"
          "ORGANIZER;CN=Boss:mailto:boss@x.org\r\n"
          "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:Me@Example.com\r\n"
          "ATTENDEE;CN=Ann Lee;PARTSTAT=ACCEPTED:mailto:ANN@X.ORG\r\n"
          "ATTENDEE;CUTYPE=ROOM;CN=Room 1:mailto:room1@x.org\r\n"
          "ATTENDEE:mailto:BOB@Y.ORG\r\n")
    + event("invite", "20260302T110000",
            "SUMMARY:Review\r\n"
            "ORGANIZER;CN=Boss:mailto:boss@x.org\r\n"
            "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\r\n")
    + event("mine", "20260302T130000",
            "SUMMARY:Planning\r\n"
            "ORGANIZER;CN=Me:mailto:me@example.com\r\n"
            "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.com\r\n"
            "ATTENDEE;CUTYPE=RESOURCE:mailto:projector@x.org\r\n")
    + event("declined", "20260302T140000", "SUMMARY:Nope\r\nATTENDEE;PARTSTAT=DECLINED:mailto:me@example.com\r\n")
    + event("cancelled", "20260302T150000", "SUMMARY:Off\r\nSTATUS:CANCELLED\r\n")
    + event("untitled", "20260302T160000", "")
    + event("shared-1", "20260302T170000", "SUMMARY:Shared\r\n");

const QByteArray teamEvents = event("shared-1", "20260302T170000", "SUMMARY:Shared copy\r\n")
                              + event("team-only", "20260302T180000", "SUMMARY:Team\r\n");

struct Fixture
{
    CalendarFolder folder;
    ManualClock clock{utc("2026-03-02T06:00:00Z")};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    IcsCalendarStore store{folder.path(), defaults, clock};

    Fixture()
    {
        defaults.setBool(IcsCalendarStore::accessGrantedKey, true);
        folder.writeFile(QStringLiteral("work.ics"), calendar("Work", workEvents));
        folder.writeFile(QStringLiteral("x-team.ics"), calendar("me@example.com", teamEvents));
    }

    ProactiveEventKitSource source{store, {QStringLiteral("ME@example.com "), QStringLiteral("me@work.org")}, berlin};
    std::optional<QList<ProactiveEvent>> read(const std::optional<QStringList> &accounts = std::nullopt)
    {
        // A folder store answers at once.
        TaskProbe probe(source.events(utc("2026-03-02T00:00:00Z"), utc("2026-03-03T00:00:00Z"), accounts));
        if (!probe.isDone())
            qFatal("the folder store's events were not read at once");
        return probe.value();
    }
};

const ProactiveEvent *find(const QList<ProactiveEvent> &events, const QString &title)
{
    for (const auto &e : events)
        if (e.title == title)
            return &e;
    return nullptr;
}

} // namespace

class ProactiveEventKitSourceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eventsAsTheCardsReadThem()
    {
        Fixture f;
        const auto events = f.read();
        QVERIFY(events);
        QStringList titles;
        for (const auto &e : *events)
            titles.append(e.title);
        QCOMPARE(titles, (QStringList{"Standup", "Review", "Planning", "Untitled meeting", "Shared", "Team"}));

        const ProactiveEvent *standup = find(*events, "Standup");
        QCOMPARE(standup->id, QStringLiteral("work.ics:work.ics/standup"));
        QCOMPARE(standup->source, QStringLiteral("Calendar · Work"));
        QCOMPARE(standup->start, utc("2026-03-02T08:00:00Z"));
        QCOMPARE(standup->end, utc("2026-03-02T09:00:00Z"));
        QCOMPARE(standup->attendees, (QStringList{"Ann Lee", "BOB@Y.ORG"}));
        QCOMPARE(standup->attendeeEmails, (QStringList{"ann@x.org", "bob@y.org"}));
        QCOMPARE(standup->organizer, QStringLiteral("Boss"));
        QCOMPARE(standup->sharedID, std::optional<QString>("standup"));
        QCOMPARE(standup->location, QStringLiteral("Room 1 https://meet.google.com/loc-link"));
        QCOMPARE(standup->details, QStringLiteral("Agenda https://zoom.us/j/99"));
        // The event's own link is no meeting's, so the location's wins.
        QCOMPARE(standup->joinURL, std::optional(QUrl(QStringLiteral("https://meet.google.com/loc-link"))));
        QCOMPARE(standup->link, std::optional(QUrl(QStringLiteral("ical://ekevent/work%2Eics%2Fstandup?method=show&options=more"))));
        QVERIFY(!standup->needsReply);
        QVERIFY(!standup->organizedByMe);

        const ProactiveEvent *invite = find(*events, "Review");
        QVERIFY(invite->needsReply);
        QVERIFY(invite->attendees.isEmpty());
        const ProactiveEvent *mine = find(*events, "Planning");
        QVERIFY(!mine->needsReply);
        QVERIFY(mine->organizedByMe);
        QVERIFY(mine->attendeeEmails.isEmpty());
        QCOMPARE(find(*events, "Shared")->source, QStringLiteral("Calendar · Work"));
        QVERIFY(!find(*events, "Shared copy"));
    }

    void answersOnlyWithAccessAndAMatchingAccount()
    {
        Fixture f;
        QVERIFY(f.read(QStringList{QStringLiteral(" \tME@Example.COM ")}));
        QVERIFY(!f.read(QStringList{}));
        QVERIFY(!f.read(QStringList{QStringLiteral("me")}));
        QVERIFY(!f.read(QStringList{QStringLiteral("other@x.org")}));
        QCOMPARE(f.read(QStringList{QStringLiteral("nobody"), QStringLiteral("me@example.com")})->size(), 6);

        f.defaults.setBool(IcsCalendarStore::accessGrantedKey, false);
        QVERIFY(!f.read());
        f.defaults.remove(IcsCalendarStore::accessGrantedKey);
        QVERIFY(!f.read());

        Fixture empty;
        empty.folder.writeFile(QStringLiteral("work.ics"), "not a calendar");
        empty.folder.writeFile(QStringLiteral("x-team.ics"), "nor this");
        QVERIFY(!empty.read());
    }

    void eventsWithoutAnEndOrAnIdentifier()
    {
        Platform::CalendarStore::Event event;
        event.start = utc("2026-03-02T08:00:00Z");
        event.calendar = Platform::CalendarStore::Calendar{QStringLiteral("c.ics"), QStringLiteral("C"), true, {}, {}, {}};
        QVERIFY(!ProactiveEventKitSource::map(event, {}));
        event.end = utc("2026-03-02T09:00:00Z");
        const auto mapped = ProactiveEventKitSource::map(event, {});
        QVERIFY(mapped);
        QVERIFY(mapped->id.startsWith(QStringLiteral("c.ics:")));
        QVERIFY(!QUuid::fromString(mapped->id.mid(6)).isNull());
        QVERIFY(!mapped->link);
        QCOMPARE(mapped->title, QStringLiteral("Untitled meeting"));
    }
};

QTEST_GUILESS_MAIN(ProactiveEventKitSourceTest)
#include "ProactiveEventKitSourceTest.moc"
