#include "BackendWorld.h"

#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Features/Proactive/Model/ProactiveGoogleSource.h"

#include <QJsonArray>
#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Source = ProactiveGoogleSource;
using Reply = FakeBackend::GoogleReply;

namespace {

const QString readPath = QStringLiteral("/v1/composio/google-read");
const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());

QString millis(const QDateTime &instant)
{
    return QString::number(instant.toMSecsSinceEpoch());
}

QJsonArray headers(std::initializer_list<std::pair<const char *, QString>> list)
{
    QJsonArray array;
    for (const auto &[name, value] : list)
        array.append(QJsonObject{{"name", QLatin1String(name)}, {"value", value}});
    return array;
}

QJsonObject metadata(const QString &id, const QStringList &labels, const QDateTime &received,
                     const QJsonArray &headerList = headers({{"From", "Ann <ann@x.org>"}, {"Subject", "Hi"}}),
                     const QString &snippet = QStringLiteral("Snippet"))
{
    return {{"id", id}, {"threadId", "t-" + id}, {"internalDate", millis(received)},
            {"labelIds", QJsonArray::fromStringList(labels)}, {"payload", QJsonObject{{"headers", headerList}}},
            {"snippet", snippet}, {"sizeEstimate", 100}};
}

QString messagePath(const QString &id)
{
    return QStringLiteral("gmail/v1/users/me/messages/") + id;
}

QStringList mailIDs(const QList<ProactiveMail> &mails)
{
    QStringList ids;
    for (const auto &mail : mails)
        ids.append(mail.id);
    return ids;
}

QString base64url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The application's account side against the loopback backend, with the
// managed integrations' Google read proxy.
struct World
{
    BackendWorld w;
    ManagedIntegrations store{w.auth};

    World()
    {
        w.signIn(QStringLiteral("me@example.com"));
        w.backend.serveManagedIntegrations({});
    }

    Source mail() { return {store.googleAPI(QStringLiteral("gmail"), QStringLiteral("acc-1"), QStringLiteral("mail_scan"))}; }
    Source calendar()
    {
        return {store.googleAPI(QStringLiteral("googlecalendar"), QStringLiteral("acc-2"), QStringLiteral("calendar_refresh"))};
    }
    void script(const QString &path, const QJsonObject &query, const QJsonValue &body, int status = 200,
                Duration delay = Duration::zero())
    {
        w.backend.scriptGoogleRead(path, query, Reply{body, status, delay});
    }
    [[nodiscard]] int reads(const QString &path) const { return int(w.backend.googleReadQueries(path).size()); }
    [[nodiscard]] int allReads() const { return w.backend.count("POST", readPath); }
};

QJsonObject timed(const QString &id, const QString &start, const QString &end)
{
    return {{"id", id}, {"summary", id}, {"start", QJsonObject{{"dateTime", start}}}, {"end", QJsonObject{{"dateTime", end}}}};
}

// What passed through a counted send.
struct SendLog
{
    int inFlight = 0;
    int peak = 0;
    int ended = 0;
    // The path of every request in the order they started, and how many
    // had ended when each started.
    QStringList started;
    QList<int> endedBefore;
};

QCoro::Task<std::expected<QByteArray, GoogleAPI::Failure>> counted(GoogleAPI::Send inner, std::shared_ptr<SendLog> log,
                                                                   HttpRequest request)
{
    log->started.append(request.url.path());
    log->endedBefore.append(log->ended);
    log->peak = std::max(log->peak, ++log->inFlight);
    auto reply = co_await inner(std::move(request));
    --log->inFlight;
    ++log->ended;
    co_return reply;
}

} // namespace

class ProactiveGoogleSourceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestsSortTheirQueryAndKeepEncodedPaths()
    {
        const Source source{GoogleAPI{{}, QUrl(QStringLiteral("https://www.googleapis.com"))}};
        const auto request = source.request(QStringLiteral("calendar/v3/calendars/ops%2Droom%2Ecal/events"),
                                            {{"timeMin", "2026-03-02T00:00:00Z"}, {"orderBy", "startTime"}, {"maxResults", "250"},
                                             {"q", "in:inbox after:1 a+b&c"}});
        QVERIFY(request);
        QCOMPARE(request->method, QByteArray("GET"));
        QCOMPARE(request->timeout, Duration(std::chrono::seconds(25)));
        // Escapes of unreserved characters read as the characters (RFC 3986
        // equivalence); reserved ones stay escaped.
        QCOMPARE(request->url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://www.googleapis.com/calendar/v3/calendars/ops-room.cal/events"
                                "?maxResults=250&orderBy=startTime&q=in%3Ainbox%20after%3A1%20a%2Bb%26c"
                                "&timeMin=2026-03-02T00%3A00%3A00Z"));
        QCOMPARE(QUrlQuery(request->url).queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("in:inbox after:1 a+b&c"));
        QVERIFY(!source.request(QStringLiteral("gmail/v1/users/me/profile"), {})->url.hasQuery());
        QCOMPARE(source.request(QStringLiteral("calendar/v3/calendars/") + Source::calendarSegment(QStringLiteral("a@b#c/d"))
                                    + QStringLiteral("/events"), {})->url.path(QUrl::FullyEncoded),
                 QStringLiteral("/calendar/v3/calendars/a%40b%23c%2Fd/events"));
        QCOMPARE(Source::calendarSegment(QStringLiteral("ops-room.cal")), QStringLiteral("ops%2Droom%2Ecal"));
        QCOMPARE(Source::calendarSegment(QStringLiteral("Zürich_1@x#y")), QStringLiteral("Zürich%5F1%40x%23y"));
        QCOMPARE(Source::description(Source::SyncError::repeatedPage),
                 QStringLiteral("Mailbox sync could not finish. Reconnect Google if this continues."));
        QCOMPARE(Source::describe(Source::SyncError::accountChanged), Source::description(Source::SyncError::repeatedPage));
    }

    void calendarsComeFromTheListPageByPage()
    {
        World world;
        const QString list = QStringLiteral("calendar/v3/users/me/calendarList");
        world.script(list, {}, QJsonObject{{"items", QJsonArray{
            QJsonObject{{"id", "me@example.com"}, {"primary", true}},
            QJsonObject{{"id", "gone@x.org"}, {"selected", true}, {"deleted", true}},
            QJsonObject{{"id", "en.usa#HOLIDAY@group.v.calendar.google.com"}, {"selected", true}},
            QJsonObject{{"id", "hidden@x.org"}, {"selected", false}},
            QJsonObject{{"id", "ops-room.cal"}, {"selected", true}, {"colorId", "3"}}}},
            {"nextPageToken", "p2"}});
        world.script(list, {{"pageToken", "p2"}}, QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "team@x.org"}, {"selected", true}}}}});
        const QString mine = QStringLiteral("calendar/v3/calendars/me%40example.com/events");
        const QString ops = QStringLiteral("calendar/v3/calendars/ops-room.cal/events");
        const QString team = QStringLiteral("calendar/v3/calendars/team%40x.org/events");
        world.script(mine, {}, QJsonObject{{"items", QJsonArray{timed("m1", "2026-03-02T09:00:00Z", "2026-03-02T10:00:00Z")}},
                                           {"nextPageToken", "same"}});
        world.script(mine, {{"pageToken", "same"}}, QJsonObject{{"items", QJsonArray{}}});
        QJsonObject shared = timed("o1", "2026-03-02T11:00:00+01:00", "2026-03-02T11:30:00+01:00");
        shared.insert("iCalUID", "uid-1");
        world.script(ops, {}, QJsonObject{{"items", QJsonArray{shared}}, {"nextPageToken", "same"}});
        world.script(ops, {{"pageToken", "same"}},
                     QJsonObject{{"items", QJsonArray{timed("o2", "2026-03-02T15:00:00.250Z", "2026-03-02T16:00:00Z")}}});
        shared.insert("id", "t1");
        world.script(team, {}, QJsonObject{{"items", QJsonArray{shared}}});

        const auto read = QCoro::waitFor(world.calendar().events(now.addDays(-1), now.addDays(1), QStringLiteral("me@example.com")));
        QVERIFY2(read, qPrintable(read ? QString() : Source::describe(read.error())));
        QCOMPARE(read->calendars, (QStringList{"me@example.com", "ops-room.cal", "team@x.org"}));
        QStringList ids;
        for (const auto &event : read->events)
            ids.append(event.id);
        // The team copy of the shared meeting goes; the ops id keeps its calendar unencoded.
        QCOMPARE(ids, (QStringList{"me@example.com:m1", "ops-room.cal:o1", "ops-room.cal:o2"}));
        QCOMPARE(read->events.at(1).start, QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc()));
        QCOMPARE(read->events.at(2).start, QDateTime(QDate(2026, 3, 2), QTime(15, 0, 0, 250), QTimeZone::utc()));
        QCOMPARE(read->events.at(0).source, QStringLiteral("Google Calendar · me@example.com"));

        const QJsonObject first = world.w.backend.googleReadQueries(ops).first();
        QCOMPARE(first, (QJsonObject{{"timeMin", "2026-03-01T12:00:00Z"}, {"timeMax", "2026-03-03T12:00:00Z"},
                                     {"singleEvents", "true"}, {"orderBy", "startTime"}, {"maxResults", "250"}}));
        QCOMPARE(world.w.backend.googleReadQueries(list).first(), (QJsonObject{{"maxResults", "250"}}));
        const QJsonObject body = world.w.backend.requests("POST", readPath).first().json();
        QCOMPARE(body.value("toolkit"), QJsonValue("googlecalendar"));
        QCOMPARE(body.value("feature"), QJsonValue("calendar_refresh"));

        // Given calendars: no list, each read, hidden or not.
        world.w.backend.clearRequests();
        const auto given = QCoro::waitFor(world.calendar().events(now, now.addDays(1), QStringLiteral("a"), QStringList{"team@x.org"}));
        QVERIFY(given);
        QCOMPARE(given->calendars, QStringList{"team@x.org"});
        QCOMPARE(world.reads(list), 0);
        QCOMPARE(world.reads(team), 1);
    }

    void calendarListFailures()
    {
        World world;
        const QString list = QStringLiteral("calendar/v3/users/me/calendarList");
        const QString primary = QStringLiteral("calendar/v3/calendars/primary/events");
        world.script(primary, {}, QJsonObject{{"items", QJsonArray{timed("p1", "2026-03-02T09:00:00Z", "2026-03-02T10:00:00Z")}}});
        world.script(list, {}, QJsonValue("Forbidden"), 403);
        const auto fallback = QCoro::waitFor(world.calendar().events(now, now.addDays(1), QStringLiteral("a")));
        QVERIFY(fallback);
        QCOMPARE(fallback->calendars, QStringList{"primary"});
        QCOMPARE(fallback->events.size(), 1);

        world.w.backend.clearGoogleScript();
        world.script(list, {}, QJsonValue("Unauthorized"), 401);
        const auto refused = QCoro::waitFor(world.calendar().events(now, now.addDays(1), QStringLiteral("a")));
        QVERIFY(!refused);
        QCOMPARE(Source::httpStatus(refused.error()), std::optional(401));

        world.w.backend.clearGoogleScript();
        world.script(list, {}, QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "x#contacts@y"}, {"selected", true}}}}});
        world.w.backend.clearRequests();
        const auto nothing = QCoro::waitFor(world.calendar().events(now, now.addDays(1), QStringLiteral("a")));
        QVERIFY(nothing);
        QVERIFY(nothing->events.isEmpty() && nothing->calendars.isEmpty());
        QCOMPARE(world.allReads(), 1);

        world.script(list, {}, QJsonObject{{"items", QJsonArray{}}, {"nextPageToken", "t"}});
        world.script(list, {{"pageToken", "t"}}, QJsonObject{{"nextPageToken", "t"}});
        const auto looping = QCoro::waitFor(world.calendar().events(now, now.addDays(1), QStringLiteral("a")));
        QVERIFY(!looping);
        QCOMPARE(looping.error(), Source::Error(Source::SyncError::repeatedPage));

        // One event without "id" loses the whole page.
        world.script(primary, {}, QJsonObject{{"items", QJsonArray{QJsonObject{{"summary", "x"}}}}});
        const auto broken = QCoro::waitFor(world.calendar().events(now, now.addDays(1), QStringLiteral("a"), QStringList{"primary"}));
        QVERIFY(!broken);
        QVERIFY(std::holds_alternative<Source::DecodingError>(broken.error()));
    }

    void eventsMapAsTheCardsReadThem()
    {
        const QTimeZone berlin("Europe/Berlin");
        const auto decode = [](const QJsonObject &json) {
            GoogleReplies::Decoder d;
            auto event = GoogleReplies::Event::decode(d, json);
            return event;
        };
        QJsonObject full = timed("e1", "2026-03-02T09:00:00Z", "2026-03-02T10:00:00Z");
        full.remove("summary");
        full.insert("hangoutLink", "https://meet.google.com/aaa-bbbb-ccc");
        full.insert("conferenceData", QJsonObject{{"entryPoints", QJsonArray{
            QJsonObject{{"entryPointType", "phone"}, {"uri", "https://zoom.us/j/1"}},
            QJsonObject{{"entryPointType", "video"}, {"uri", "https://zoom.us/j/2"}}}}});
        full.insert("location", "Room https://zoom.us/j/3");
        full.insert("description", "https://zoom.us/j/4");
        full.insert("htmlLink", "https://www.google.com/calendar/event?eid=x");
        full.insert("organizer", QJsonObject{{"email", "Boss@x.org"}});
        full.insert("attendees", QJsonArray{QJsonObject{{"email", "me@x.org"}, {"self", true}, {"responseStatus", "needsAction"}},
                                            QJsonObject{{"email", "Ann@X.org"}, {"displayName", "Ann"}},
                                            QJsonObject{{"email", "Room1@resource.x"}, {"resource", true}},
                                            QJsonObject{{"comment", "nobody"}}});
        auto mapped = Source::event(decode(full), QStringLiteral("c@x"), QStringLiteral("me@x.org"), berlin);
        QVERIFY(mapped);
        QCOMPARE(mapped->title, QStringLiteral("Untitled meeting"));
        QCOMPARE(mapped->joinURL, std::optional(QUrl(QStringLiteral("https://meet.google.com/aaa-bbbb-ccc"))));
        QCOMPARE(mapped->attendees, (QStringList{"me@x.org", "Ann", "Room1@resource.x"}));
        QCOMPARE(mapped->attendeeEmails, (QStringList{"ann@x.org"}));
        QVERIFY(mapped->needsReply);
        QVERIFY(!mapped->organizedByMe);
        QCOMPARE(mapped->organizer, QStringLiteral("Boss@x.org"));
        QCOMPARE(mapped->link, std::optional(QUrl(QStringLiteral("https://www.google.com/calendar/event?eid=x"))));

        // Join-link priority: entry point, then location, then description.
        full.remove("hangoutLink");
        QCOMPARE(Source::event(decode(full), "c", "a", berlin)->joinURL, std::optional(QUrl(QStringLiteral("https://zoom.us/j/2"))));
        full.remove("conferenceData");
        QCOMPARE(Source::event(decode(full), "c", "a", berlin)->joinURL, std::optional(QUrl(QStringLiteral("https://zoom.us/j/3"))));
        full.insert("location", "Room 4");
        QCOMPARE(Source::event(decode(full), "c", "a", berlin)->joinURL, std::optional(QUrl(QStringLiteral("https://zoom.us/j/4"))));

        // Organised by the user: no reply needed.
        full.insert("organizer", QJsonObject{{"email", "me@x.org"}, {"self", true}, {"displayName", "Me"}});
        mapped = Source::event(decode(full), "c", "a", berlin);
        QVERIFY(!mapped->needsReply);
        QVERIFY(mapped->organizedByMe);
        QCOMPARE(mapped->organizer, QStringLiteral("Me"));

        // Left out: cancelled, declined, no end, an unreadable start.
        QJsonObject cancelled = full;
        cancelled.insert("status", "cancelled");
        QVERIFY(!Source::event(decode(cancelled), "c", "a", berlin));
        QJsonObject declined = full;
        declined.insert("attendees", QJsonArray{QJsonObject{{"self", true}, {"responseStatus", "declined"}}});
        QVERIFY(!Source::event(decode(declined), "c", "a", berlin));
        QJsonObject endless = full;
        endless.remove("end");
        QVERIFY(!Source::event(decode(endless), "c", "a", berlin));
        for (const char *start : {"2026-03-02T09:00:00", "2026-03-02 09:00:00Z", "2026-02-30", "tomorrow"}) {
            QJsonObject odd = full;
            odd.insert("start", QJsonObject{{"dateTime", QLatin1String(start)}});
            QVERIFY2(!Source::event(decode(odd), "c", "a", berlin), start);
        }

        // An all-day event starts at local midnight.
        QJsonObject allDay{{"id", "d"}, {"start", QJsonObject{{"date", "2026-03-02"}}}, {"end", QJsonObject{{"date", "2026-03-03"}}}};
        mapped = Source::event(decode(allDay), "c", "a", berlin);
        QVERIFY(mapped->allDay);
        QCOMPARE(mapped->start, QDateTime(QDate(2026, 3, 1), QTime(23, 0), QTimeZone::utc()));
        QVERIFY(!mapped->link);

        // Texts are cut by characters.
        QJsonObject wordy = allDay;
        wordy.insert("summary", QString(600, QChar(0x00E9)));
        wordy.insert("location", QString::fromUtf8("e\u0301").repeated(400));
        mapped = Source::event(decode(wordy), "c", "a", berlin);
        QCOMPARE(mapped->title.size(), 500);
        QCOMPARE(mapped->location.size(), 600);
    }

    void firstAndIncrementalMailScans()
    {
        World world;
        const QString profile = QStringLiteral("gmail/v1/users/me/profile");
        const QString history = QStringLiteral("gmail/v1/users/me/history");
        world.script(profile, {}, QJsonObject{{"emailAddress", "Me@Example.com"}, {"historyId", "100"}});
        const auto first = QCoro::waitFor(world.mail().scanMail(std::nullopt, now));
        QVERIFY(first);
        QCOMPARE(first->checkpoint, (ProactiveMailCheckpoint{"me@example.com", "100", now, now, {}, {}}));
        QVERIFY(first->messages.isEmpty());
        QCOMPARE(world.allReads(), 1);

        const QDateTime later = now.addSecs(3600);
        world.script(history, {{"startHistoryId", "100"}}, QJsonObject{{"historyId", "120"}, {"history", QJsonArray{
            QJsonObject{{"messagesAdded", QJsonArray{QJsonObject{{"message", QJsonObject{{"id", "m1"}, {"threadId", "t"}}}},
                                                     QJsonObject{{"message", QJsonObject{{"id", "m2"}}}},
                                                     QJsonObject{{"message", QJsonObject{{"id", "m3"}}}},
                                                     QJsonObject{{"message", QJsonObject{{"id", "m4"}}}}}}},
            QJsonObject{{"labelsAdded", QJsonArray{QJsonObject{{"message", QJsonObject{{"id", "m5"}}}, {"labelIds", QJsonArray{"STARRED"}}},
                                                   QJsonObject{{"message", QJsonObject{{"id", "m6"}}}, {"labelIds", QJsonArray{"IMPORTANT", "INBOX"}}}}}},
            QJsonObject{}}}});
        world.script(messagePath("m1"), {{"format", "metadata"}}, metadata("m1", {"INBOX"}, now.addSecs(600)));
        world.script(messagePath("m2"), {}, metadata("m2", {"INBOX", "TRASH"}, now.addSecs(600)));
        world.script(messagePath("m3"), {}, metadata("m3", {"INBOX"}, now.addSecs(-60)));
        world.script(messagePath("m4"), {}, QJsonValue("gone"), 404);
        world.script(messagePath("m6"), {}, metadata("m6", {"INBOX", "IMPORTANT"}, now.addSecs(300),
                                                     headers({{"FROM", "First <f@x.org>"}, {"from", "Second"},
                                                              {"Precedence", "BULK "}})));
        const auto scanned = QCoro::waitFor(world.mail().scanMail(first->checkpoint, later));
        QVERIFY2(scanned, qPrintable(scanned ? QString() : Source::describe(scanned.error())));
        QCOMPARE(mailIDs(scanned->messages), (QStringList{"m6", "m1"}));
        QCOMPARE(scanned->messages.first().sender, QStringLiteral("First <f@x.org>"));
        QVERIFY(scanned->messages.first().bulk);
        QVERIFY(!scanned->messages.last().bulk);
        QCOMPARE(scanned->checkpoint.historyID, QStringLiteral("120"));
        QCOMPARE(scanned->checkpoint.checkedAt, later);
        QCOMPARE(scanned->checkpoint.baseline, now);
        QCOMPARE(scanned->checkpoint.pendingIDs, (QStringList{"m1", "m6"}));
        QCOMPARE(scanned->checkpoint.handledIDs, (QStringList{"m2", "m3", "m4"}));
        QCOMPARE(world.reads(messagePath("m5")), 0);
        QCOMPARE(world.w.backend.googleReadQueries(history).first(),
                 (QJsonObject{{"startHistoryId", "100"}, {"maxResults", "500"}}));

        // Unacknowledged mail comes again; once out of the inbox it is handled.
        world.script(history, {{"startHistoryId", "120"}}, QJsonObject{{"historyId", "130"}});
        world.script(messagePath("m1"), {{"format", "metadata"}}, metadata("m1", {"ARCHIVE"}, now.addSecs(600)));
        ProactiveMailCheckpoint acknowledged = scanned->checkpoint;
        acknowledged.acknowledge({"m6"});
        const auto again = QCoro::waitFor(world.mail().scanMail(acknowledged, later.addSecs(60)));
        QVERIFY(again);
        QVERIFY(again->messages.isEmpty());
        QVERIFY(again->checkpoint.pendingIDs.isEmpty());
        QCOMPARE(again->checkpoint.handledIDs, (QStringList{"m2", "m3", "m4", "m6", "m1"}));

        // A 500 for one message fails the whole scan.
        world.script(history, {{"startHistoryId", "130"}}, QJsonObject{{"historyId", "131"}, {"history", QJsonArray{
            QJsonObject{{"messagesAdded", QJsonArray{QJsonObject{{"message", QJsonObject{{"id", "m9"}}}}}}}}}});
        world.script(messagePath("m9"), {}, QJsonValue("boom"), 500);
        const auto broken = QCoro::waitFor(world.mail().scanMail(again->checkpoint, later.addSecs(120)));
        QVERIFY(!broken);
        QCOMPARE(Source::httpStatus(broken.error()), std::optional(500));

        // A history page without "historyId" fails; one without records does not.
        world.script(history, {{"startHistoryId", "130"}}, QJsonObject{{"history", QJsonArray{}}});
        QVERIFY(!QCoro::waitFor(world.mail().scanMail(again->checkpoint, later)));
    }

    // Scans that share what earlier checks made of the replies still read
    // every pending mail again and follow its changed metadata.
    void rememberedChecksFollowTheirReplies()
    {
        World world;
        const QString history = QStringLiteral("gmail/v1/users/me/history");
        Source source = world.mail();
        source.metadataMemo = std::make_shared<Source::MetadataMemo>();
        const ProactiveMailCheckpoint start{"me@example.com", "100", now, now, {}, {}};
        world.script(history, {{"startHistoryId", "100"}}, QJsonObject{{"historyId", "110"}, {"history", QJsonArray{
            QJsonObject{{"messagesAdded", QJsonArray{QJsonObject{{"message", QJsonObject{{"id", "m1"}}}},
                                                     QJsonObject{{"message", QJsonObject{{"id", "m2"}}}}}}}}}});
        world.script(history, {{"startHistoryId", "110"}}, QJsonObject{{"historyId", "110"}});
        world.script(messagePath("m1"), {}, metadata("m1", {"INBOX"}, now.addSecs(60)));
        world.script(messagePath("m2"), {}, metadata("m2", {"INBOX"}, now.addSecs(120)));
        const auto first = QCoro::waitFor(source.scanMail(start, now.addSecs(300)));
        QVERIFY(first);
        QCOMPARE(mailIDs(first->messages), (QStringList{"m1", "m2"}));
        QCOMPARE(source.metadataMemo->entries.size(), 2);

        // m1 answers as before, m2 gained a label: both are read again.
        world.script(messagePath("m2"), {}, metadata("m2", {"INBOX", "IMPORTANT"}, now.addSecs(120)));
        const auto second = QCoro::waitFor(source.scanMail(first->checkpoint, now.addSecs(600)));
        QVERIFY(second);
        QCOMPARE(world.reads(messagePath("m1")), 2);
        QCOMPARE(world.reads(messagePath("m2")), 2);
        QCOMPARE(mailIDs(second->messages), (QStringList{"m1", "m2"}));
        QCOMPARE(second->messages.first(), first->messages.first());
        QCOMPARE(second->messages.last().labels, (QSet<QString>{"INBOX", "IMPORTANT"}));

        // m1 left the inbox; m2 answers as before but has grown too old.
        world.script(messagePath("m1"), {}, metadata("m1", {"ARCHIVE"}, now.addSecs(60)));
        const auto third = QCoro::waitFor(source.scanMail(second->checkpoint, now.addSecs(120 + Source::freshness)));
        QVERIFY(third);
        QVERIFY(third->messages.isEmpty());
        QCOMPARE(third->checkpoint.handledIDs, (QStringList{"m1", "m2"}));
        QCOMPARE(world.reads(messagePath("m2")), 3);
        QVERIFY(source.metadataMemo->entries.isEmpty());
    }

    void expiredHistoryRecoversFromTheInboxList()
    {
        World world;
        const QString profile = QStringLiteral("gmail/v1/users/me/profile");
        const QString history = QStringLiteral("gmail/v1/users/me/history");
        const QString list = QStringLiteral("gmail/v1/users/me/messages");
        const ProactiveMailCheckpoint checkpoint{"me@example.com", "5", now.addSecs(-7200), now.addSecs(-3600), {"m0"}, {}};
        world.script(history, {}, QJsonValue("expired"), 404);
        world.script(profile, {}, QJsonObject{{"emailAddress", "me@example.com"}, {"historyId", "900"}});
        world.script(list, {}, QJsonObject{{"messages", QJsonArray{QJsonObject{{"id", "r1"}}}}, {"nextPageToken", "n"}});
        world.script(list, {{"pageToken", "n"}}, QJsonObject{{"resultSizeEstimate", 0}});
        world.script(messagePath("m0"), {}, metadata("m0", {"INBOX"}, now.addSecs(-100)));
        world.script(messagePath("r1"), {}, metadata("r1", {"INBOX"}, now.addSecs(-200)));
        const auto recovered = QCoro::waitFor(world.mail().scanMail(checkpoint, now));
        QVERIFY2(recovered, qPrintable(recovered ? QString() : Source::describe(recovered.error())));
        QCOMPARE(mailIDs(recovered->messages), (QStringList{"r1", "m0"}));
        QCOMPARE(recovered->checkpoint.historyID, QStringLiteral("900"));
        const QString after = QStringLiteral("in:inbox after:%1").arg(now.addSecs(-3900).toSecsSinceEpoch());
        QCOMPARE(world.w.backend.googleReadQueries(list).first(), (QJsonObject{{"q", after}, {"maxResults", "500"}}));
        QCOMPARE(world.w.backend.googleReadQueries(list).last().value("pageToken"), QJsonValue("n"));

        // The latest of the three bounds: here the freshness window.
        ProactiveMailCheckpoint old = checkpoint;
        old.baseline = now.addDays(-5);
        old.checkedAt = now.addDays(-3);
        QVERIFY(QCoro::waitFor(world.mail().scanMail(old, now)));
        QCOMPARE(world.w.backend.googleReadQueries(list).at(2).value("q"),
                 QJsonValue(QStringLiteral("in:inbox after:%1").arg(now.addSecs(-86400).toSecsSinceEpoch())));

        world.script(profile, {}, QJsonObject{{"emailAddress", "someone.else@example.com"}, {"historyId", "901"}});
        const auto changed = QCoro::waitFor(world.mail().scanMail(checkpoint, now));
        QVERIFY(!changed);
        QCOMPARE(changed.error(), Source::Error(Source::SyncError::accountChanged));

        world.w.backend.clearGoogleScript();
        world.script(history, {}, QJsonObject{{"historyId", "6"}, {"nextPageToken", "again"}});
        const auto looping = QCoro::waitFor(world.mail().scanMail(checkpoint, now));
        QVERIFY(!looping);
        QCOMPARE(looping.error(), Source::Error(Source::SyncError::repeatedPage));
    }

    void checksRunInGroupsOfEight()
    {
        World world;
        QJsonArray added;
        for (int i = 0; i < 35; ++i) {
            const QString id = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
            added.append(QJsonObject{{"message", QJsonObject{{"id", id}}}});
            // The first group's replies are held until the clock moves on.
            world.script(messagePath(id), {}, metadata(id, {"INBOX"}, now.addSecs(-i)), 200,
                         i < 8 ? Duration(std::chrono::seconds(1)) : Duration::zero());
        }
        world.script(QStringLiteral("gmail/v1/users/me/history"), {},
                     QJsonObject{{"historyId", "2"}, {"history", QJsonArray{QJsonObject{{"messagesAdded", added}}}}});
        // The proxy's send, counted: what the source has in flight.
        auto log = std::make_shared<SendLog>();
        Source source = world.mail();
        source.api.send = [inner = source.api.send, log](HttpRequest request) { return counted(inner, log, std::move(request)); };
        const ProactiveMailCheckpoint checkpoint{"me@example.com", "1", now.addSecs(-3600), now.addSecs(-60), {}, {}};
        std::optional<Source::Result<Source::MailScan>> result;
        auto scan = [](Source reader, ProactiveMailCheckpoint from,
                       std::optional<Source::Result<Source::MailScan>> &into) -> QCoro::Task<void> {
            into = co_await reader.scanMail(from, now);
        }(source, checkpoint, result);
        QTRY_COMPARE(log->inFlight, 8);
        QTest::qWait(100);
        QCOMPARE(log->started.size(), 9);
        // Well within the proxy's time-out of its own requests.
        for (int step = 0; step < 20 && !result; ++step) {
            QTest::qWait(50);
            world.w.clock.advance(std::chrono::seconds(1));
        }
        QTRY_VERIFY(result.has_value());
        QVERIFY(*result);
        QCOMPARE(log->peak, 8);
        // 1 history read, then 30 checks: every check of a group starts only
        // once all of the group before it have ended.
        QCOMPARE(log->started.size(), 31);
        for (int i = 1; i < log->started.size(); ++i) {
            const int group = (i - 1) / 8;
            QVERIFY2(log->endedBefore.at(i) >= 1 + group * 8, qPrintable(log->started.at(i)));
        }
        QStringList firstGroup = log->started.mid(1, 8);
        firstGroup.sort();
        QCOMPARE(firstGroup.first().right(3), QStringLiteral("m00"));
        QCOMPARE(firstGroup.last().right(3), QStringLiteral("m07"));
        QCOMPARE((*result)->messages.size(), 30);
        QCOMPARE((*result)->messages.first().id, QStringLiteral("m29"));
        QCOMPARE((*result)->checkpoint.pendingIDs.size(), 35);
        QCOMPARE(world.reads(messagePath("m30")), 0);
        QCOMPARE(world.reads(messagePath("m29")), 1);
    }

    void aFailedCheckCancelsTheRestOfItsGroup()
    {
        World world;
        QJsonArray added;
        for (int i = 0; i < 8; ++i) {
            const QString id = QStringLiteral("m%1").arg(i);
            added.append(QJsonObject{{"message", QJsonObject{{"id", id}}}});
            // Held until the clock moves on, which it never does here.
            world.script(messagePath(id), {}, metadata(id, {"INBOX"}, now), 200, std::chrono::hours(1));
        }
        world.script(messagePath("m3"), {}, QJsonValue("boom"), 500);
        world.script(QStringLiteral("gmail/v1/users/me/history"), {},
                     QJsonObject{{"historyId", "2"}, {"history", QJsonArray{QJsonObject{{"messagesAdded", added}}}}});
        const ProactiveMailCheckpoint checkpoint{"me@example.com", "1", now.addSecs(-3600), now.addSecs(-60), {}, {}};
        const auto scan = QCoro::waitFor(world.mail().scanMail(checkpoint, now));
        QVERIFY(!scan);
        QCOMPARE(Source::httpStatus(scan.error()), std::optional(500));

        const QString list = QStringLiteral("gmail/v1/users/me/messages");
        world.script(list, {}, QJsonObject{{"messages", QJsonArray{QJsonObject{{"id", "m1"}}, QJsonObject{{"id", "m3"}}}}});
        const auto inbox = QCoro::waitFor(world.mail().recentInbox(5));
        QVERIFY(!inbox);
        QCOMPARE(Source::httpStatus(inbox.error()), std::optional(500));
    }

    void awaitingReplies()
    {
        World world;
        const QString list = QStringLiteral("gmail/v1/users/me/messages");
        QJsonArray sent;
        for (const char *thread : {"skip", "t1", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t11"})
            sent.append(QJsonObject{{"id", QStringLiteral("s-") + QLatin1String(thread)}, {"threadId", QLatin1String(thread)}});
        world.script(list, {{"q", "in:sent -in:chats older_than:3d newer_than:7d"}, {"maxResults", "20"}},
                     QJsonObject{{"messages", sent}});
        const auto message = [](const QString &id, const QStringList &labels, qint64 ago, const QJsonArray &headerList) {
            return QJsonObject{{"id", id}, {"internalDate", millis(now.addSecs(-ago))},
                               {"labelIds", QJsonArray::fromStringList(labels)}, {"payload", QJsonObject{{"headers", headerList}}}};
        };
        const auto thread = [&](const QString &id, const QJsonArray &messages) {
            world.script(QStringLiteral("gmail/v1/users/me/threads/") + id, {{"format", "metadata"}}, QJsonObject{{"messages", messages}});
        };
        const QJsonArray to = headers({{"To", "\"Ann Lee\" <Ann@X.org>"}, {"Subject", "Plans"}});
        thread("t1", {message("a", {"INBOX"}, 500000, headers({{"To", "me@x"}})), message("b", {"SENT"}, 259200, to)});
        thread("t2", {message("c", {"SENT"}, 300000, headers({{"To", "a@x.org"}, {"list-unsubscribe", "<mailto:u@x>"}}))});
        thread("t3", {message("d", {"SENT", "DRAFT"}, 300000, to)});
        thread("t4", {message("e", {"SENT"}, 300000, to), message("f", {"INBOX"}, 290000, to)});
        thread("t5", {message("g", {"SENT"}, 604800, headers({{"to", "bo@y.org"}}))});
        thread("t6", {message("h", {"SENT"}, 604801, to)});
        thread("t7", {message("i", {"SENT"}, 300000, headers({{"To", "a@x.org, b@x.org, c@x.org, d@x.org"}}))});
        thread("t8", {message("j", {"SENT"}, 300000, headers({{"To", "a@x.org, No Reply <NoReply@x.org>"}}))});
        thread("t9", {message("k", {"SENT"}, 300000, to), message("l", {"SENT"}, 300000, headers({{"To", "late@x.org"}}))});
        thread("t10", {});
        const auto scan = QCoro::waitFor(world.mail().awaitingReplies(now, {QStringLiteral("skip")}));
        QVERIFY2(scan, qPrintable(scan ? QString() : Source::describe(scan.error())));
        QCOMPARE(scan->examined, (QStringList{"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10"}));
        QCOMPARE(scan->awaiting.size(), 3);
        QCOMPARE(scan->awaiting.at(0), (AwaitingReply{"t1", "b", "Ann Lee", "ann@x.org", "Plans", now.addSecs(-259200)}));
        QCOMPARE(scan->awaiting.at(1).recipientName, QStringLiteral("bo@y.org"));
        QCOMPARE(scan->awaiting.at(2).messageID, QStringLiteral("k"));
        QCOMPARE(world.reads(QStringLiteral("gmail/v1/users/me/threads/t11")), 0);
        QCOMPARE(world.reads(QStringLiteral("gmail/v1/users/me/threads/skip")), 0);
        QCOMPARE(world.reads(QStringLiteral("gmail/v1/users/me/threads/t1")), 1);

        world.w.backend.clearGoogleScript();
        world.script(list, {}, QJsonObject{});
        world.w.backend.clearRequests();
        const auto empty = QCoro::waitFor(world.mail().awaitingReplies(now, {}));
        QVERIFY(empty && empty->awaiting.isEmpty() && empty->examined.isEmpty());
        QCOMPARE(world.allReads(), 1);
        world.script(list, {}, QJsonObject{{"messages", QJsonArray{QJsonObject{{"id", "x"}}}}});
        QVERIFY(!QCoro::waitFor(world.mail().awaitingReplies(now, {})));
    }

    void recentInboxAndSentTo()
    {
        World world;
        const QString list = QStringLiteral("gmail/v1/users/me/messages");
        world.script(list, {{"q", "in:inbox -category:promotions -category:social -category:forums newer_than:7d"}, {"maxResults", "3"}},
                     QJsonObject{{"messages", QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"id", "gone"}},
                                                         QJsonObject{{"id", "self"}}, QJsonObject{{"id", "d"}}}}});
        world.script(messagePath("a"), {}, metadata("a", {"INBOX"}, now.addSecs(-600),
                                                    headers({{"From", "A"}, {"Precedence", "BULK "}}), QString(1000, 'x')));
        world.script(messagePath("gone"), {}, QJsonValue("gone"), 404);
        world.script(messagePath("self"), {}, metadata("self", {"INBOX", "SENT"}, now));
        world.script(messagePath("d"), {}, metadata("d", {"INBOX"}, now));
        const auto inbox = QCoro::waitFor(world.mail().recentInbox(3));
        QVERIFY2(inbox, qPrintable(inbox ? QString() : Source::describe(inbox.error())));
        QCOMPARE(mailIDs(*inbox), QStringList{"a"});
        QCOMPARE(inbox->first().snippet.size(), 400);
        QVERIFY(inbox->first().bulk);
        QCOMPARE(world.reads(messagePath("d")), 0);

        world.script(messagePath("a"), {}, metadata("a", {"INBOX"}, now.addSecs(-600), headers({{"Auto-Submitted", "no"}})));
        world.script(messagePath("self"), {}, metadata("self", {"INBOX"}, now));
        const auto newest = QCoro::waitFor(world.mail().recentInbox(3));
        QCOMPARE(mailIDs(*newest), (QStringList{"self", "a"}));
        QVERIFY(!newest->last().bulk);
        world.script(messagePath("gone"), {}, QJsonValue("boom"), 500);
        QVERIFY(!QCoro::waitFor(world.mail().recentInbox(3)));

        world.script(list, {{"q", "in:sent to:ann@x.org"}}, QJsonObject{{"messages", QJsonArray{QJsonObject{{"id", "1"}}}}});
        world.script(list, {{"q", "in:sent to:Bo@Y.org"}}, QJsonObject{{"messages", QJsonArray{QJsonObject{{"id", "2"}}}}});
        world.script(list, {{"q", "in:sent to:new@x.org"}}, QJsonObject{});
        world.script(list, {{"q", "in:sent to:fail@x.org"}}, QJsonValue("boom"), 500);
        world.w.backend.clearRequests();
        const auto written = QCoro::waitFor(world.mail().writtenTo({"ann@x.org", "Bo@Y.org", "new@x.org", "fail@x.org",
                                                                     "nobody", "Ann <ann@x.org>"}));
        QCOMPARE(written, (QSet<QString>{"ann@x.org", "Bo@Y.org"}));
        QCOMPARE(world.allReads(), 4);
        QCOMPARE(world.w.backend.googleReadQueries(list).first().value("maxResults"), QJsonValue("1"));
    }

    void messageBodies()
    {
        World world;
        const auto part = [](const QString &type, const QByteArray &data, const QJsonArray &children = {}) {
            QJsonObject object{{"mimeType", type}};
            if (!data.isNull())
                object.insert("body", QJsonObject{{"data", base64url(data)}, {"size", data.size()}});
            if (!children.isEmpty())
                object.insert("parts", children);
            return object;
        };
        QJsonObject deep = part("text/plain", "level 8");
        for (int level = 7; level >= 1; --level)
            deep = part("multipart/mixed", {}, {level == 6 ? part("text/plain", " level 7") : QJsonObject(), deep});
        QJsonObject attachment{{"mimeType", "text/plain"}, {"body", QJsonObject{{"attachmentId", "att"}, {"size", 5}}}};
        QJsonObject broken{{"mimeType", "text/plain"}, {"body", QJsonObject{{"data", "SGVs\nbG8"}}}};
        const QJsonObject payload = part("multipart/alternative", {}, {
            part("text/plain", "Plain"), part("text/html", "<p>One</p>"), part("TEXT/HTML", "<p>Loud</p>"),
            part("text/html", "<p>Two</p>"), part("text/plain", "caf\xe9"), attachment, broken,
            part("multipart/related", {}, {part("text/plain", "!")}), deep});
        world.script(messagePath("m1"), {{"format", "full"}}, QJsonObject{{"id", "m1"}, {"payload", payload}});
        const auto body = QCoro::waitFor(world.mail().messageBody(QStringLiteral("m1")));
        QVERIFY(body);
        QCOMPARE(body->html, QStringLiteral("<p>One</p><p>Two</p>"));
        QCOMPARE(body->text, QStringLiteral("Plain! level 7"));

        world.script(messagePath("m2"), {}, QJsonObject{{"id", "m2"}});
        QCOMPARE(*QCoro::waitFor(world.mail().messageBody(QStringLiteral("m2"))), Source::MessageBody{});
        world.script(messagePath("m3"), {}, QJsonValue("gone"), 404);
        QVERIFY(!QCoro::waitFor(world.mail().messageBody(QStringLiteral("m3"))));
    }

    void bodiesStopAtTheirLimits()
    {
        const auto message = [](const QList<std::pair<QString, QString>> &parts) {
            GoogleReplies::Part top;
            top.parts = QList<GoogleReplies::Part>();
            for (const auto &[type, text] : parts) {
                GoogleReplies::Part part;
                part.mimeType = type;
                part.body = GoogleReplies::BodyData{base64url(text.toUtf8())};
                top.parts->append(part);
            }
            return GoogleReplies::FullMessage{top};
        };
        // A character of two code units counts once.
        const QString flagged = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(399999);
        auto body = Source::bodies(message({{"text/html", flagged}, {"text/html", "ab"}, {"text/html", "c"}}));
        QCOMPARE(body.html, flagged + QStringLiteral("ab"));
        body = Source::bodies(message({{"text/plain", QString(200000, 'x')}, {"text/plain", "more"}}));
        QCOMPARE(body.text.size(), 200000);
        body = Source::bodies(message({{"text/plain", QString(199999, 'x')}, {"text/plain", "more"}}));
        QCOMPARE(body.text.size(), 200003);
    }

    void repliesDecodeStrictly_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("history without records") << "history" << QByteArray(R"({"historyId":"5"})") << true;
        QTest::newRow("history without id") << "history" << QByteArray(R"({"history":[]})") << false;
        QTest::newRow("empty record") << "history" << QByteArray(R"({"historyId":"5","history":[{}]})") << true;
        QTest::newRow("label change without labels")
            << "history" << QByteArray(R"({"historyId":"5","history":[{"labelsAdded":[{"message":{"id":"m"}}]}]})") << false;
        QTest::newRow("numeric history id") << "history" << QByteArray(R"({"historyId":5})") << false;
        QTest::newRow("null token") << "history" << QByteArray(R"({"historyId":"5","nextPageToken":null})") << true;
        QTest::newRow("page without messages") << "page" << QByteArray(R"({"nextPageToken":"n"})") << true;
        QTest::newRow("metadata without payload") << "metadata" << QByteArray(R"({"id":"m","threadId":"t","internalDate":"1"})") << true;
        QTest::newRow("payload without headers")
            << "metadata" << QByteArray(R"({"id":"m","threadId":"t","internalDate":"1","payload":{}})") << true;
        QTest::newRow("numeric internal date") << "metadata" << QByteArray(R"({"id":"m","threadId":"t","internalDate":1})") << false;
        QTest::newRow("mistyped optional") << "metadata"
                                           << QByteArray(R"({"id":"m","threadId":"t","internalDate":"1","snippet":3})") << false;
        QTest::newRow("not an object") << "page" << QByteArray(R"([])") << false;
        QTest::newRow("not JSON") << "page" << QByteArray("{") << false;
    }
    void repliesDecodeStrictly()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, json);
        bool decoded = false;
        if (model == QLatin1String("history"))
            decoded = GoogleReplies::decode<GoogleReplies::HistoryPage>(json).has_value();
        else if (model == QLatin1String("page"))
            decoded = GoogleReplies::decode<GoogleReplies::MessagePage>(json).has_value();
        else
            decoded = GoogleReplies::decode<GoogleReplies::Metadata>(json).has_value();
        QFETCH(bool, decodes);
        QCOMPARE(decoded, decodes);
    }

    void base64URLIsStrict_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("unpadded") << "SGVsbG8" << std::optional<QString>("Hello");
        QTest::newRow("padded") << "SGVsbG8=" << std::optional<QString>("Hello");
        QTest::newRow("url alphabet") << "Pj4-Pz8_" << std::optional<QString>(">>>???");
        QTest::newRow("not UTF-8") << "-_8" << std::optional<QString>();
        QTest::newRow("line break") << "SGVs\nbG8" << std::optional<QString>();
        QTest::newRow("space") << "SGVs bG8" << std::optional<QString>();
        QTest::newRow("one left over") << "SGVsb" << std::optional<QString>();
        QTest::newRow("latin-1 bytes") << base64url("caf\xe9") << std::optional<QString>();
        QTest::newRow("empty") << "" << std::optional<QString>(QString());
        QTest::newRow("umlaut") << base64url("gr\xc3\xbc\xc3\x9f") << std::optional<QString>(QStringLiteral("grüß"));
    }
    void base64URLIsStrict()
    {
        QFETCH(QString, data);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(Source::base64URL(data), text);
    }
};

QTEST_GUILESS_MAIN(ProactiveGoogleSourceTest)
#include "ProactiveGoogleSourceTest.moc"
