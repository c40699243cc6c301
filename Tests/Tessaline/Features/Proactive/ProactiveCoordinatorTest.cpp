#include "BackendWorld.h"
#include "FakeInputIdle.h"
#include "RecordingAnalyticsSink.h"

#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

Q_DECLARE_METATYPE(Tessaline::ProactiveCandidate)

namespace {

const QTimeZone utc = QTimeZone::utc();
// Monday 2 March 2026.
const QDate monday(2026, 3, 2);

QDateTime at(int hour, int minute = 0, int second = 0, int dayOffset = 0)
{
    return QDateTime(monday.addDays(dayOffset), QTime(hour, minute, second), utc);
}

QByteArray stamp(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

struct IcsEvent
{
    QByteArray uid;
    QByteArray summary;
    QDateTime start;
    QDateTime end;
    QList<QByteArray> attendees = {};
};

QByteArray calendarText(const QList<IcsEvent> &events)
{
    QByteArray text("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nX-WR-CALNAME:Work\r\n");
    for (const IcsEvent &event : events) {
        text += "BEGIN:VEVENT\r\nUID:" + event.uid + "\r\nDTSTAMP:20260301T000000Z\r\nDTSTART:" + stamp(event.start)
                + "\r\nDTEND:" + stamp(event.end) + "\r\nSUMMARY:" + event.summary + "\r\n";
        for (const QByteArray &attendee : event.attendees)
            text += "ATTENDEE;CN=" + attendee + ":mailto:" + attendee.toLower() + "@example.com\r\n";
        text += "END:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// A Google Calendar that answers every read a few virtual seconds later.
struct ScriptedGoogle
{
    Clock *clock = nullptr;
    Duration delay = std::chrono::seconds(5);
    QJsonArray items;
    // Gmail messages by id (full format); another id is refused with 404.
    QHash<QString, QJsonObject> messages;
    int reads = 0;
    // The inbox: each mail's metadata with the history position that added
    // it; the mailbox's current position.
    QList<std::pair<int, QJsonObject>> inbox;
    int history = 100;
    int mailReads = 0;
    std::optional<GoogleAPI::Failure> mailFailure;
    // The feature tag of every Google client made, with its toolkit.
    QStringList features;

    // Sent threads without an answer, and the reply scans asked.
    QList<QJsonObject> sent;
    int replyScans = 0;
    void send(const QString &thread, const QString &to, const QString &subject, const QDateTime &at)
    {
        const QJsonArray headers{QJsonObject{{"name", "To"}, {"value", to}}, QJsonObject{{"name", "Subject"}, {"value", subject}}};
        const QJsonObject message{{"id", thread + "m"},
                                  {"internalDate", QString::number(at.toMSecsSinceEpoch())},
                                  {"labelIds", QJsonArray{"SENT"}},
                                  {"payload", QJsonObject{{"headers", headers}}}};
        sent.append(QJsonObject{{"id", thread}, {"messages", QJsonArray{message}}});
    }

    // A new inbox mail received at `received`.
    void deliver(const QString &id, const QString &from, const QString &subject, const QDateTime &received,
                 const QString &snippet = {})
    {
        ++history;
        inbox.append({history, QJsonObject{{"id", id}, {"threadId", "t" + id}, {"labelIds", QJsonArray{"INBOX"}},
                                           {"internalDate", QString::number(received.toMSecsSinceEpoch())},
                                           {"snippet", snippet},
                                           {"payload", QJsonObject{{"headers", QJsonArray{
                                                QJsonObject{{"name", "From"}, {"value", from}},
                                                QJsonObject{{"name", "Subject"}, {"value", subject}}}}}}}});
    }

    // Reads still waiting when the world ends end with it, as a request of
    // a closed session does.
    std::unique_ptr<QObject> lifetime = std::make_unique<QObject>();

    static QCoro::Task<std::expected<QByteArray, GoogleAPI::Failure>> answer(ScriptedGoogle *self, HttpRequest request)
    {
        ++self->reads;
        const QPointer<QObject> alive = self->lifetime.get();
        auto waiting = self->clock->sleep(self->delay, alive.get());
        co_await waiting;
        if (!alive)
            co_return std::unexpected(GoogleAPI::Failure{QStringLiteral("ended"), false, 0});
        QJsonObject body;
        const QString path = request.url.path();
        const QUrlQuery query(request.url);
        if (path.endsWith(QLatin1String("/history")) || path.endsWith(QLatin1String("/profile"))) {
            ++self->mailReads;
            if (self->mailFailure)
                co_return std::unexpected(*self->mailFailure);
        }
        if (path.endsWith(QLatin1String("/messages")) && query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).contains(QLatin1String("in:sent"))) {
            ++self->replyScans;
            QJsonArray refs;
            for (const QJsonObject &thread : std::as_const(self->sent))
                refs.append(QJsonObject{{"id", thread.value("id")}, {"threadId", thread.value("id")}});
            co_return QJsonDocument(QJsonObject{{"messages", refs}}).toJson(QJsonDocument::Compact);
        }
        if (const qsizetype at = path.indexOf(QLatin1String("/threads/")); at >= 0) {
            for (const QJsonObject &thread : std::as_const(self->sent)) {
                if (thread.value("id").toString() == path.mid(at + 9))
                    co_return QJsonDocument(thread).toJson(QJsonDocument::Compact);
            }
            co_return std::unexpected(GoogleAPI::Failure{QStringLiteral("not found"), false, 404});
        }
        if (path.endsWith(QLatin1String("/profile")))
            co_return QJsonDocument(QJsonObject{{"emailAddress", "Me@Example.com"}, {"historyId", QString::number(self->history)}})
                .toJson(QJsonDocument::Compact);
        if (path.endsWith(QLatin1String("/history"))) {
            const int start = query.queryItemValue(QStringLiteral("startHistoryId")).toInt();
            QJsonArray records;
            for (const auto &[at, metadata] : std::as_const(self->inbox)) {
                if (at > start) {
                    const QJsonObject message{{"id", metadata.value("id")}};
                    const QJsonObject change{{"message", message}};
                    records.append(QJsonObject{{"messagesAdded", QJsonArray{change}}});
                }
            }
            co_return QJsonDocument(QJsonObject{{"history", records}, {"historyId", QString::number(self->history)}})
                .toJson(QJsonDocument::Compact);
        }
        if (const qsizetype at = path.indexOf(QLatin1String("/messages/")); at >= 0) {
            const QString id = path.mid(at + 10);
            if (query.queryItemValue(QStringLiteral("format")) == QLatin1String("metadata")) {
                for (const auto &[added, metadata] : std::as_const(self->inbox)) {
                    if (metadata.value("id").toString() == id)
                        co_return QJsonDocument(metadata).toJson(QJsonDocument::Compact);
                }
            }
            if (!self->messages.contains(id))
                co_return std::unexpected(GoogleAPI::Failure{QStringLiteral("not found"), false, 404});
            co_return QJsonDocument(self->messages.value(id)).toJson(QJsonDocument::Compact);
        }
        if (request.url.path().endsWith(QLatin1String("calendarList")))
            body = QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "me@example.com"}, {"primary", true}}}}};
        else
            body = QJsonObject{{"items", self->items}};
        co_return QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
};

QJsonObject googleEvent(const QString &id, const QDateTime &start, const QDateTime &end)
{
    return {{"id", id},
            {"summary", id},
            {"start", QJsonObject{{"dateTime", start.toString(Qt::ISODate)}}},
            {"end", QJsonObject{{"dateTime", end.toString(Qt::ISODate)}}}};
}

struct World
{
    BackendWorld w;
    RecordingAnalyticsSink *sink = new RecordingAnalyticsSink;
    std::shared_ptr<RecordingAnalyticsSink::Log> log = sink->log;
    ProductAnalytics analytics{w.defaults, w.clock, ProductAnalytics::Services{}, std::unique_ptr<AnalyticsSink>(sink)};
    Platform::SystemEvents events;
    FakeInputIdle idle;
    QTemporaryDir folder;
    std::shared_ptr<Platform::IcsCalendarStore> store;
    std::optional<ManagedIntegrations::Account> googleCalendar;
    std::optional<ManagedIntegrations::Account> gmail;
    // The reviewed Gmail sends go through it to the loopback backend.
    std::shared_ptr<ManagedIntegrations> managed = std::make_shared<ManagedIntegrations>(w.auth);
    ScriptedGoogle google;
    QStringList presented;
    QList<ProactiveCandidate> shown;
    QStringList spoken;
    int opens = 0;
    int closes = 0;
    bool available = true;
    bool notchFree = true;
    bool preempt = false;
    std::function<void()> onOpen;
    std::unique_ptr<ProactiveCoordinator> cards;

    explicit World(const QDateTime &start, bool withLocalCalendar = true)
    {
        w.clock.setWallNow(start);
        google.clock = &w.clock;
        store = std::make_shared<Platform::IcsCalendarStore>(folder.path(), w.defaults, w.clock);
        w.defaults.setBool(Platform::IcsCalendarStore::accessGrantedKey, withLocalCalendar);
        cards = std::make_unique<ProactiveCoordinator>(
            ProactiveCoordinator::Services{
                .clock = &w.clock,
                .defaults = &w.defaults,
                .auth = &w.auth,
                .managed = managed,
                .analytics = &analytics,
                .systemEvents = &events,
                .inputIdle = &idle,
                .calendarStore = store,
                .calendar = [] { return CalendarDates(QLocale(QStringLiteral("en_US")), utc); },
                .selectedAccount = [this](const QString &toolkit) -> std::optional<ManagedIntegrations::Account> {
                    if (toolkit == QLatin1String("gmail"))
                        return gmail;
                    return toolkit == QLatin1String("googlecalendar") ? googleCalendar : std::nullopt;
                },
                .googleAPI =
                    [this](const QString &toolkit, const QString &, const QString &feature) {
                        google.features << toolkit + QLatin1Char(':') + feature;
                        GoogleAPI api;
                        api.baseURL = QUrl(QStringLiteral("https://www.googleapis.com"));
                        api.send = [this](HttpRequest request) { return ScriptedGoogle::answer(&google, std::move(request)); };
                        return api;
                    },
                .measure = {}},
            nullptr, [this](const QString &text) { spoken << text; });
        cards->isAvailable = [this] { return available; };
        cards->canPresent = [this] { return notchFree && !preempt; };
        cards->shouldPreempt = [this] { return preempt; };
        cards->open = [this] {
            ++opens;
            notchFree = false;
            if (onOpen)
                onOpen();
        };
        cards->close = [this] {
            ++closes;
            notchFree = true;
        };
        QObject::connect(cards.get(), &ProactiveCoordinator::currentChanged, cards.get(), [this] {
            if (cards->hasCard()) {
                presented << cards->current()->id;
                shown << *cards->current();
            }
        });
    }

    void writeCalendar(const QList<IcsEvent> &list)
    {
        QSaveFile file(folder.filePath(QStringLiteral("work.ics")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(calendarText(list));
        QVERIFY(file.commit());
    }

    void advance(Duration by) { w.clock.advance(by); }
    void runUntil(const QDateTime &when) { w.clock.advance(std::chrono::milliseconds(w.clock.wallNow().msecsTo(when))); }

    // "feature:outcome" of every card event reported.
    QStringList outcomes() const
    {
        QStringList list;
        for (const auto &call : log->tracked()) {
            if (call.text == QLatin1String("Proactive Prompt"))
                list << call.properties.value("feature").toString() + QLatin1Char(':')
                            + call.properties.value("outcome").toString();
        }
        return list;
    }
    ProactiveBudget budget() const { return cards->budget(); }
    // Only the mail producers offer cards.
    void onlyMail()
    {
        w.defaults.setBool(ProactivePreference::recapEnabled, false);
        w.defaults.setBool(ProactiveCoordinator::feedbackSentKey, true);
    }
    QStringList queueIDs() const
    {
        QStringList ids;
        for (const ProactiveCandidate &card : cards->queue())
            ids << card.id;
        return ids;
    }
};

ProactiveCandidate candidate(const QString &id, ProactiveKind kind, const QDateTime &expires)
{
    ProactiveCandidate card;
    card.id = id;
    card.kind = kind;
    card.title = id;
    card.expires = expires;
    return card;
}

ProactiveMail mail(const QString &id)
{
    ProactiveMail m;
    m.id = id;
    m.threadID = QStringLiteral("t") + id;
    m.sender = QStringLiteral("Ann Lee <ann@example.com>");
    m.subject = QStringLiteral("Subject ") + id;
    return m;
}

QJsonObject htmlMessage(const QString &id, const QString &html)
{
    const QByteArray data = html.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return {{"id", id},
            {"payload", QJsonObject{{"mimeType", "text/html"}, {"body", QJsonObject{{"data", QString::fromLatin1(data)}}}}}};
}

// A booking of flight ZZ 117, leaving on Tuesday 3 March 2026 at 18:00 UTC.
const QString bookingHTML = QStringLiteral(
    R"(<html><script type="application/ld+json">{"@type":"FlightReservation",)"
    "\"checkinUrl\":\"https:/" "/check.example/in\","
    R"("reservationFor":{"flightNumber":"117","airline":{"iataCode":"ZZ"},"departureTime":"2026-03-03T19:00:00+01:00",)"
    R"("departureAirport":{"iataCode":"AAA"},"arrivalAirport":{"iataCode":"BBB"}}}</script></html>)");

// A Gmail message as the full read answers it, with a plain-text body.
QJsonObject fullMessage(const QString &id, const QString &thread, const QString &from, const QString &to,
                        const QString &subject, const QString &body, const QString &replyTo = {})
{
    QJsonArray headers{QJsonObject{{"name", "From"}, {"value", from}}, QJsonObject{{"name", "To"}, {"value", to}},
                       QJsonObject{{"name", "Date"}, {"value", "Mon, 2 Mar 2026 08:00:00 +0000"}},
                       QJsonObject{{"name", "Subject"}, {"value", subject}},
                       QJsonObject{{"name", "Message-ID"}, {"value", "<" + id + "@mail.example.com>"}}};
    if (!replyTo.isEmpty())
        headers.append(QJsonObject{{"name", "Reply-To"}, {"value", replyTo}});
    const QByteArray data = body.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return {{"id", id},
            {"threadId", thread},
            {"payload", QJsonObject{{"mimeType", "text/plain"}, {"headers", headers},
                                    {"body", QJsonObject{{"data", QString::fromLatin1(data)}}}}}};
}

// The meeting a wrap-up card is about.
ProactiveEvent reviewMeeting()
{
    ProactiveEvent meeting;
    meeting.id = QStringLiteral("review");
    meeting.source = QStringLiteral("Work");
    meeting.title = QStringLiteral("Design review");
    meeting.start = at(8, 0);
    meeting.end = at(8, 45);
    meeting.attendees = {QStringLiteral("Ann"), QStringLiteral("Bo")};
    meeting.attendeeEmails = {QStringLiteral("ann@example.com"), QStringLiteral("bo@example.com")};
    meeting.details = QStringLiteral("Mockups");
    return meeting;
}

} // namespace

class ProactiveCoordinatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QCoreApplication::processEvents(); }

    // MARK: A simulated day

    void aSimulatedDay_data()
    {
        QTest::addColumn<bool>("hovering");
        QTest::newRow("pointer away") << false;
        QTest::newRow("pointer over every card") << true;
    }
    void aSimulatedDay()
    {
        QFETCH(bool, hovering);
        World world(at(5, 0));
        world.w.defaults.setBool(ProactivePreference::quiet, true);
        world.w.defaults.setInteger(ProactivePreference::quietStart, 22);
        world.w.defaults.setInteger(ProactivePreference::quietEnd, 6);
        world.w.defaults.setBool(ProactivePreference::calendarTidy, false);
        world.w.defaults.setBool(ProactivePreference::focus, false);
        world.w.defaults.setBool(ProactivePreference::recapEnabled, false);
        world.w.defaults.setBool(ProactiveCoordinator::feedbackSentKey, true);
        world.cards->availableUpdate = [] { return std::optional(std::pair(QStringLiteral("2.0"), at(4, 0))); };
        world.writeCalendar({
            {"standup", "Standup", at(9, 30), at(10, 0), {"Ann"}},
            {"review", "Design review", at(14, 0), at(15, 0), {"Ann", "Bo"}},
            {"tomorrow", "Planning", at(10, 0, 0, 1), at(11, 0, 0, 1)},
        });
        if (hovering)
            world.onOpen = [&] { world.cards->setHovered(true); };
        // Lets the shown card run out: the pointer leaves it first.
        const auto letItRunOut = [&] {
            world.cards->setHovered(false);
            world.advance(std::chrono::seconds(20));
            QVERIFY(!world.cards->hasCard());
        };
        world.cards->start();

        // Quiet hours until 06:00: the waiting update card stays back.
        world.runUntil(at(5, 59, 59));
        QVERIFY(world.presented.isEmpty());
        world.runUntil(at(6, 0, 5));
        QCOMPARE(world.presented, QStringList{QStringLiteral("update:2.0")});
        if (hovering) {
            // Held while the pointer rests on it.
            world.advance(std::chrono::seconds(60));
            QVERIFY(world.cards->hasCard());
        }
        letItRunOut();
        // The product's schema keeps the feature names it knows (not "update").
        QCOMPARE(world.outcomes(), (QStringList{":shown", ":expired", ":dismissed"}));
        QCOMPARE(world.budget(), (ProactiveBudget{QStringLiteral("2026-3-2"), 1, false}));

        // Started before the morning hour, the morning card is owed from the
        // first unlock after it, once.
        world.runUntil(at(6, 20));
        QCOMPARE(world.presented.size(), 1);
        Q_EMIT world.events.screenLocked();
        world.runUntil(at(6, 30));
        Q_EMIT world.events.screenUnlocked();
        world.runUntil(at(6, 30, 5));
        QCOMPARE(world.presented.last(), QStringLiteral("morning:2026-3-2"));
        QCOMPARE(world.cards->current()->detail, QStringLiteral("2 meetings today. Review?"));
        letItRunOut();
        QCOMPARE(world.outcomes().mid(3), (QStringList{"morning:shown", "morning:expired", "morning:dismissed"}));

        // The meeting card only in its five minutes.
        world.runUntil(at(9, 24, 59));
        QCOMPARE(world.presented.size(), 2);
        world.runUntil(at(9, 25, 5));
        QCOMPARE(world.presented.size(), 3);
        QVERIFY(world.presented.last().startsWith(QStringLiteral("meeting:Calendar")));
        QCOMPARE(world.cards->current()->detail, QStringLiteral("Starts in 5 minutes. Prepare a brief?"));
        letItRunOut();
        // Meeting cards do not count against the budget.
        QCOMPARE(world.budget().shown, 2);

        // The wrap-up a minute after the end, not before.
        world.runUntil(at(10, 0, 59));
        QCOMPARE(world.presented.size(), 3);
        world.runUntil(at(10, 1, 5));
        QCOMPARE(world.presented.size(), 4);
        QCOMPARE(world.cards->current()->title, QStringLiteral("Standup just ended"));
        letItRunOut();

        // Locked through the review's start: nothing.
        world.runUntil(at(13, 54));
        Q_EMIT world.events.screenLocked();
        world.runUntil(at(14, 30));
        QCOMPARE(world.presented.size(), 4);
        Q_EMIT world.events.screenUnlocked();
        world.runUntil(at(15, 0, 30));
        QCOMPARE(world.presented.size(), 4);
        world.runUntil(at(15, 1, 5));
        QCOMPARE(world.presented.size(), 5);
        QCOMPARE(world.cards->current()->title, QStringLiteral("Design review just ended"));
        letItRunOut();

        // The evening card after 18:00 names tomorrow's meeting.
        world.runUntil(at(18, 0, 5));
        QCOMPARE(world.presented.size(), 6);
        QCOMPARE(world.presented.last(), QStringLiteral("evening:2026-3-2"));
        QCOMPARE(world.cards->current()->detail, QStringLiteral("1 meeting, first at 10:00 AM: Planning. Review?"));
        letItRunOut();
        world.runUntil(at(23, 30));
        QCOMPARE(world.presented.size(), 6);
        QCOMPARE(world.budget().shown, 5);
        QCOMPARE(world.closes, 5 + 1);
        world.cards->stop();
    }

    void aDismissalHoldsTheNextCardBackAMinute()
    {
        World world(at(10, 0));
        world.cards->start();
        world.advance(std::chrono::seconds(1));
        world.cards->enqueue(candidate("recap:a", ProactiveKind::recap, at(12)));
        world.cards->enqueue(candidate("update:2", ProactiveKind::update, at(12)));
        world.advance(std::chrono::seconds(1));
        QCOMPARE(world.cards->current()->id, QStringLiteral("recap:a"));
        world.cards->closePresentation();
        world.advance(std::chrono::seconds(59));
        QVERIFY(!world.cards->hasCard());
        world.advance(std::chrono::seconds(2));
        QCOMPARE(world.cards->current()->id, QStringLiteral("update:2"));
        world.cards->stop();
    }

    void aResultFromBeforeSleepIsNotApplied()
    {
        World world(at(9, 0), false);
        world.googleCalendar = ManagedIntegrations::Account{QStringLiteral("acc"), QStringLiteral("ACTIVE"),
                                                            QStringLiteral("me@example.com")};
        world.google.items = QJsonArray{googleEvent("g1", at(9, 4), at(9, 30))};
        world.cards->start();
        world.advance(std::chrono::seconds(2));
        QCOMPARE(world.google.reads, 1);
        // Asleep before the answer comes: the answer finds a new epoch.
        Q_EMIT world.events.willSleep();
        QCoreApplication::processEvents();
        world.advance(std::chrono::seconds(10));
        QVERIFY(world.cards->events().isEmpty());
        QVERIFY(world.presented.isEmpty());
        QCOMPARE(world.cards->calendarStatus(), QStringLiteral("Off"));
        // Awake: the calendar is read again and the meeting card shows.
        Q_EMIT world.events.didWake();
        QCoreApplication::processEvents();
        world.advance(std::chrono::seconds(12));
        QCOMPARE(world.cards->calendarStatus(), QStringLiteral("Calendar up to date"));
        QCOMPARE(world.presented.size(), 1);
        QVERIFY(world.presented.first().startsWith(QStringLiteral("meeting:Google Calendar")));
        world.cards->stop();
    }

    void aCalendarChangeIsReadAtOnce()
    {
        World world(at(9, 0));
        world.w.defaults.setBool(ProactivePreference::morning, false);
        world.writeCalendar({});
        world.cards->start();
        world.advance(std::chrono::seconds(3));
        QCOMPARE(world.cards->calendarStatus(), QStringLiteral("Calendar up to date"));
        world.writeCalendar({{"soon", "Soon", at(9, 4), at(9, 30)}});
        // The folder watch tells the store (half a second later); the
        // refresh is due on the next tick, long before the regular five
        // minutes.
        const QDateTime written = world.w.clock.wallNow();
        QTRY_VERIFY([&] {
            world.advance(std::chrono::milliseconds(200));
            return world.cards->hasCard();
        }());
        QVERIFY(written.secsTo(world.w.clock.wallNow()) < 60);
        QCOMPARE(world.presented.size(), 1);
        QCOMPARE(world.cards->current()->title, QStringLiteral("Soon"));
        world.cards->stop();
    }

    void preemptionTakesTheCardAwayUncounted()
    {
        World world(at(10, 0));
        world.cards->start();
        world.advance(std::chrono::seconds(1));
        ProactiveCandidate card = candidate("mail:1", ProactiveKind::email, at(12));
        card.mails = {mail("1")};
        world.cards->enqueue(card);
        world.advance(std::chrono::seconds(1));
        QVERIFY(world.cards->hasCard());
        world.preempt = true;
        world.advance(std::chrono::milliseconds(300));
        world.advance(std::chrono::seconds(1));
        QVERIFY(!world.cards->hasCard());
        QCOMPARE(world.closes, 0);
        QCOMPARE(world.outcomes().last(), QStringLiteral("email:dismissed"));
        world.cards->stop();
    }

    // MARK: Queue, ranking and budget

    void rankingAndTheDigest()
    {
        World world(at(10, 0));
        world.w.defaults.setInteger(ProactivePreference::dailyLimit, 15);
        world.cards->tick(at(10, 0));
        world.cards->setBudget({QStringLiteral("2026-3-2"), 15, false});
        ProactiveCandidate first = candidate("mail:a", ProactiveKind::email, at(12));
        first.source = QStringLiteral("Gmail · me@example.com");
        first.mails = {mail("1"), mail("2")};
        ProactiveCandidate second = candidate("mail:b", ProactiveKind::email, at(12));
        second.mails = {mail("3")};
        world.cards->enqueue(candidate("nudge:x", ProactiveKind::nudge, at(12)));
        world.cards->enqueue(first);
        world.cards->enqueue(second);
        world.cards->enqueue(candidate("meeting:m", ProactiveKind::meeting, at(12)));
        // The first offer of an id wins.
        world.cards->enqueue(candidate("meeting:m", ProactiveKind::update, at(12)));
        QCOMPARE(world.cards->queue().size(), 4);

        world.notchFree = true;
        world.cards->tick(at(10, 0, 1));
        QCOMPARE(world.cards->current()->id, QStringLiteral("meeting:m"));
        world.cards->dismiss(false);
        world.notchFree = true;
        world.cards->tick(at(10, 2));
        QCOMPARE(world.cards->current()->id, QStringLiteral("digest:2026-3-2"));
        QCOMPARE(world.cards->current()->title, QStringLiteral("3 new emails"));
        QCOMPARE(world.cards->current()->detail, QStringLiteral("Ann Lee: Subject 1"));
        QCOMPARE(world.cards->current()->source, QStringLiteral("Gmail · me@example.com"));
        world.cards->dismiss(true);
        QCOMPARE(world.budget(), (ProactiveBudget{QStringLiteral("2026-3-2"), 15, true}));
        // The nudge waits; no second digest today.
        world.cards->enqueue(second);
        world.cards->enqueue(candidate("mail:c", ProactiveKind::email, at(12)));
        world.cards->tick(at(10, 4));
        QVERIFY(!world.cards->hasCard());
        QCOMPARE(world.cards->queue().size(), 3);
    }

    void aFullQueueDropsNewCandidates()
    {
        World world(at(10, 0));
        world.available = false;
        for (int i = 0; i < 25; ++i)
            world.cards->enqueue(candidate(QStringLiteral("recap:%1").arg(i), ProactiveKind::recap, at(12)));
        QCOMPARE(world.cards->queue().size(), 24);
        QCOMPARE(world.cards->queue().last().id, QStringLiteral("recap:23"));
    }

    void expiryAtTheTicksDate()
    {
        World world(at(10, 0));
        world.cards->tick(at(10, 0));
        world.notchFree = false;
        world.cards->enqueue(candidate("recap:a", ProactiveKind::recap, at(10, 5)));
        world.cards->tick(at(10, 5));
        QVERIFY(world.cards->queue().isEmpty());
    }

    void quietHours_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("22-6 at 23:00") << 22 << 6 << QTime(23, 0) << true;
        QTest::newRow("22-6 at 05:59") << 22 << 6 << QTime(5, 59) << true;
        QTest::newRow("22-6 at 06:00") << 22 << 6 << QTime(6, 0) << false;
        QTest::newRow("22-6 at 21:59") << 22 << 6 << QTime(21, 59) << false;
        QTest::newRow("9-17 at 09:00") << 9 << 17 << QTime(9, 0) << true;
        QTest::newRow("9-17 at 17:00") << 9 << 17 << QTime(17, 0) << false;
        QTest::newRow("equal bounds") << 8 << 8 << QTime(8, 0) << false;
    }
    void quietHours()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QTime, time);
        World world(at(10, 0));
        world.w.defaults.setBool(ProactivePreference::quiet, true);
        world.w.defaults.setInteger(ProactivePreference::quietStart, start);
        world.w.defaults.setInteger(ProactivePreference::quietEnd, end);
        QTEST(world.cards->isQuiet(QDateTime(monday, time, utc)), "quiet");
    }

    void theShownListKeepsTheNewestIds()
    {
        World world(at(10, 0));
        world.cards->tick(at(10, 0));
        for (int i = 0; i < 500; ++i) {
            const ProactiveCandidate card = candidate(QStringLiteral("meeting:z%1").arg(i, 3, 10, QLatin1Char('0')),
                                                      ProactiveKind::meeting, at(12));
            world.cards->present(card);
            world.cards->dismiss(true);
        }
        ProactiveCandidate conflict = candidate("conflict:a", ProactiveKind::conflict, at(12));
        conflict.covers = {QStringLiteral("conflict:b")};
        world.cards->present(conflict);
        world.cards->dismiss(true);
        const QStringList shown = world.cards->shownList();
        QCOMPARE(shown.size(), 500);
        // A new id that sorts low stays; the oldest ones go.
        QCOMPARE(shown.mid(498), (QStringList{"conflict:a", "conflict:b"}));
        QVERIFY(!shown.contains(QStringLiteral("meeting:z000")));
        QVERIFY(!shown.contains(QStringLiteral("meeting:z001")));
        QVERIFY(shown.contains(QStringLiteral("meeting:z002")));
    }

    void storageKeysAndTheFingerprint()
    {
        QCOMPARE(ProactiveCoordinator::storageKeyFor(QStringLiteral("signed-out||")),
                 QStringLiteral("Tessaline.proactive.sync.")
                     + QString::fromLatin1(QCryptographicHash::hash("signed-out||", QCryptographicHash::Sha256).toHex()));
        QVERIFY(ProactiveCoordinator::storageKeyFor(QStringLiteral("a@x.com||"))
                != ProactiveCoordinator::storageKeyFor(QStringLiteral("b@x.com||")));

        World world(at(10, 0));
        world.cards->tick(at(10, 0));
        const QString signedOut = world.cards->storageKey();
        QCOMPARE(signedOut, ProactiveCoordinator::storageKeyFor(QStringLiteral("signed-out||")));
        world.cards->enqueue(candidate("recap:a", ProactiveKind::recap, at(12)));
        world.notchFree = false;
        // Only the sender filter: same key, a new epoch and an empty queue.
        const QUuid before = world.cards->generation();
        world.w.defaults.setString(ProactivePreference::senders, QStringLiteral("ann@example.com"));
        world.cards->tick(at(10, 0, 1));
        QCOMPARE(world.cards->storageKey(), signedOut);
        QVERIFY(world.cards->generation() != before);
        QVERIFY(world.cards->queue().isEmpty());
        // A stored checkpoint that does not decode reads as none and the
        // turning on of mail watching removes it.
        world.w.defaults.setValue(signedOut, QJsonObject{{"account", 3}});
        world.w.defaults.setBool(ProactivePreference::email, false);
        world.w.defaults.setBool(ProactivePreference::emailDates, false);
        world.w.defaults.setBool(ProactivePreference::flights, false);
        world.cards->tick(at(10, 0, 2));
        QCOMPARE(world.cards->mailStatus(), QStringLiteral("Off"));
        QVERIFY(world.w.defaults.contains(signedOut));
        world.w.defaults.setBool(ProactivePreference::flights, true);
        world.cards->tick(at(10, 0, 3));
        QVERIFY(!world.w.defaults.contains(signedOut));
    }

    void theStoredSettingsStayAcrossLaunches()
    {
        World world(at(10, 0));
        world.w.defaults.setBool(ProactivePreference::quiet, true);
        world.w.defaults.setInteger(ProactivePreference::morningHour, 8);
        ProactiveCoordinator::Services services;
        services.clock = &world.w.clock;
        services.defaults = &world.w.defaults;
        ProactiveCoordinator again(services, nullptr);
        QCOMPARE(world.w.defaults.boolValue(ProactivePreference::quiet), true);
        QCOMPARE(world.w.defaults.integerValue(ProactivePreference::morningHour), 8);
    }

    // MARK: Presentation

    void theDurationIsClamped_data()
    {
        QTest::addColumn<double>("setting");
        QTest::addColumn<double>("seconds");
        QTest::newRow("3") << 3.0 << 5.0;
        QTest::newRow("90") << 90.0 << 60.0;
        QTest::newRow("15") << 15.0 << 15.0;
        QTest::newRow("not a number") << std::nan("") << 5.0;
    }
    void theDurationIsClamped()
    {
        QFETCH(double, setting);
        QTEST(ProactiveCoordinator::clampedDuration(setting), "seconds");
    }

    void theMailCapRefusesAndAcknowledges()
    {
        World world(at(10, 0));
        world.cards->tick(at(10, 0));
        world.w.defaults.setInteger(ProactivePreference::emailCap, 0);
        ProactiveCandidate card = candidate("mail:1", ProactiveKind::email, at(12));
        card.mails = {mail("1")};
        world.cards->present(card);
        QVERIFY(world.cards->hasCard());
        world.cards->dismiss(true);
        card.id = QStringLiteral("mail:2");
        card.mails = {mail("2")};
        world.cards->present(card);
        QVERIFY(!world.cards->hasCard());
        card.preview = true;
        world.cards->present(card);
        QVERIFY(world.cards->hasCard());
    }

    void aCardReplacedWhileSettlingIsNotCounted()
    {
        World world(at(10, 0));
        world.cards->tick(at(10, 0));
        world.cards->present(candidate("morning:a", ProactiveKind::morning, at(12)));
        world.advance(std::chrono::milliseconds(300));
        world.cards->present(candidate("mail:1", ProactiveKind::email, at(12)));
        world.advance(std::chrono::milliseconds(700));
        QCOMPARE(world.outcomes(), QStringList{"email:shown"});
        world.cards->dismiss(false);
        QCOMPARE(world.outcomes(), (QStringList{"email:shown", "email:dismissed"}));
        // Dismissing nothing reports nothing.
        world.cards->dismiss(true);
        QCOMPARE(world.outcomes().size(), 2);
    }

    void aLeavingCardTakesItsDraftVoiceAlong()
    {
        World world(at(10, 0));
        world.cards->tick(at(10, 0));
        world.cards->present(candidate("mail:1", ProactiveKind::email, at(12)));
        world.cards->replyVoice()->configure(QStringLiteral("Thanks, see you then."), {});
        world.cards->replyVoice()->start(true);
        QCOMPARE(world.cards->replyVoice()->body(), QStringLiteral("Thanks, see you then."));
        world.cards->dismiss(false);
        QVERIFY(world.cards->replyVoice()->body().isEmpty());
        QVERIFY(!world.cards->replyVoice()->isListening());
    }

    // MARK: Previews

    void everyPreviewShowsAtOnceAndCountsNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("shows");
        for (const ProactiveKind kind : ProactiveKinds::all) {
            const bool none = kind == ProactiveKind::selection || kind == ProactiveKind::notetakerLive;
            QTest::newRow(qPrintable(ProactiveKinds::rawValue(kind))) << int(kind) << !none;
        }
    }

    void everyPreviewShowsAtOnceAndCountsNothing()
    {
        QFETCH(int, kind);
        QFETCH(bool, shows);
        World world(at(10, 0));
        // Quiet hours and a spent budget hold no preview back; the chime
        // stays silent in the quiet.
        world.w.defaults.setBool(ProactivePreference::quiet, true);
        world.w.defaults.setInteger(ProactivePreference::quietStart, 9);
        world.w.defaults.setInteger(ProactivePreference::quietEnd, 11);
        int chimes = 0;
        world.cards->playPromptSound = [&chimes] { ++chimes; };
        world.cards->tick(at(10, 0));
        const ProactiveBudget budget = world.budget();
        const QStringList shown = world.cards->shownList();
        world.cards->preview(ProactiveKind(kind));
        QCOMPARE(world.cards->hasCard(), shows);
        if (!shows)
            return;
        const ProactiveCandidate card = *world.cards->current();
        QCOMPARE(int(card.kind), kind);
        if (card.kind == ProactiveKind::weekAhead) {
            // The week ahead's example is its card building a sample brief.
            QVERIFY(world.cards->isBuildingWeekAhead());
            QCOMPARE(world.opens, 1);
            QCOMPARE(chimes, 0);
            world.cards->dismiss(true);
            world.advance(2s);
            QCOMPARE(world.budget(), budget);
            QCOMPARE(world.cards->shownList(), shown);
            return;
        }
        QVERIFY(card.preview);
        QVERIFY(!QUuid::fromString(card.id).isNull());
        QVERIFY(!card.title.isEmpty() && !card.detail.isEmpty());
        QCOMPARE(world.opens, 1);
        QCOMPARE(chimes, 0);
        world.cards->performAction();
        world.cards->dismiss(true);
        world.advance(2s);
        QCOMPARE(world.budget(), budget);
        QCOMPARE(world.cards->shownList(), shown);
    }

    void aPreviewWaitsForNothingButNeverReplacesACard()
    {
        World world(at(10, 0));
        world.cards->tick(at(10, 0));
        world.cards->present(candidate("mail:1", ProactiveKind::nudge, at(12)));
        world.cards->preview(ProactiveKind::feedback);
        QCOMPARE(world.cards->current()->id, QStringLiteral("mail:1"));
        world.cards->dismiss(false);
        world.notchFree = false;
        world.cards->preview(ProactiveKind::feedback);
        QVERIFY(!world.cards->hasCard());
        world.notchFree = true;
        world.advance(5s);
        QVERIFY(!world.cards->hasCard());
    }

    void theConflictSampleOverlapsLaterToday()
    {
        World world(at(10, 0));
        world.cards->preview(ProactiveKind::conflict);
        const ProactiveCandidate card = *world.cards->current();
        QCOMPARE(card.events.size(), 2);
        QCOMPARE(card.events[0].start, at(13, 0));
        QCOMPARE(card.events[1].start, at(13, 30));
        QCOMPARE(card.events[1].id, card.id + QLatin1Char('b'));
        QCOMPARE(ProactiveEvent::overlaps(card.events).size(), 1);
        QVERIFY2(card.detail.endsWith(QStringLiteral(", today at 1:30\u202FPM. Move one?"))
                     || card.detail.endsWith(QStringLiteral(", today at 1:30 PM. Move one?")),
                 qPrintable(card.detail));
    }

    // MARK: Selection results

    void aSelectionResultsActions()
    {
        World world(at(10, 0));
        int rewrites = 0;
        bool replaced = false;
        std::expected<QString, QString> next = QStringLiteral("  Version two.  ");
        ProactiveCandidate selection = candidate("sel", ProactiveKind::selection, at(23));
        // A summary: ask only.
        world.cards->askAction = [](QString) {};
        world.cards->presentResult(selection, QStringLiteral("Version one."));
        QVERIFY(world.cards->canAskAboutResult());
        QVERIFY(!world.cards->canRerollResult() && !world.cards->canReplaceResult());
        world.cards->dismiss(false);
        QVERIFY(!world.cards->askAction);

        // A rewrite: another version, then a replace that misses.
        world.cards->rerollAction = [&](QString) -> QCoro::Task<std::expected<QString, QString>> {
            ++rewrites;
            co_await world.w.clock.sleep(1s);
            co_return next;
        };
        world.cards->replaceAction = [&](QString) -> QCoro::Task<bool> {
            co_await world.w.clock.sleep(1s);
            co_return replaced;
        };
        world.cards->presentResult(selection, QStringLiteral("Version one."));
        QVERIFY(world.cards->canRerollResult() && world.cards->canReplaceResult());
        QVERIFY(!world.cards->canAskAboutResult());
        world.cards->rerollResult();
        world.cards->rerollResult();
        world.cards->replaceResult();
        QVERIFY(world.cards->isRerolling());
        QVERIFY(!world.cards->isReplacing());
        world.advance(1s);
        QTRY_VERIFY(!world.cards->isRerolling());
        QCOMPARE(rewrites, 1);
        QCOMPARE(world.cards->resultText(), QStringLiteral("Version two."));

        next = QStringLiteral(" \n ");
        world.cards->rerollResult();
        world.advance(1s);
        QTRY_VERIFY(!world.cards->isRerolling());
        QCOMPARE(world.cards->resultText(), QStringLiteral("Version two."));
        QCOMPARE(world.cards->actionError(), std::optional<QString>(QStringLiteral("Something went wrong. Try relaunching the app.")));

        world.cards->replaceResult();
        QVERIFY(world.cards->isReplacing() && !world.cards->actionError());
        world.advance(1s);
        QTRY_VERIFY(!world.cards->isReplacing());
        QVERIFY(world.cards->hasCard());
        QCOMPARE(world.cards->actionError(),
                 std::optional<QString>(QStringLiteral("Couldn't find the selected text. Select it again, then press Replace text.")));

        // A reroll that ends after the card went changes nothing.
        world.cards->rerollResult();
        world.cards->dismiss(false);
        world.advance(1s);
        QTest::qWait(20);
        QVERIFY(!world.cards->hasCard() && !world.cards->isRerolling());

        // A replace that works closes the card with the notch. (Every
        // dismissal takes the card's actions along.)
        QVERIFY(!world.cards->replaceAction && !world.cards->rerollAction);
        replaced = true;
        world.cards->replaceAction = [&](QString) -> QCoro::Task<bool> {
            co_await world.w.clock.sleep(1s);
            co_return replaced;
        };
        world.cards->presentResult(selection, QStringLiteral("Version one."));
        world.cards->replaceResult();
        const int closes = world.closes;
        world.advance(1s);
        QTRY_VERIFY(!world.cards->hasCard());
        QCOMPARE(world.closes, closes + 1);

        // Two versions written, a failed and a done replace: four reports
        // (the analytics schema keeps their feature; it lists none of these
        // actions).
        QStringList features;
        for (const auto &call : world.log->tracked())
            if (call.text == QLatin1String("Result Action Used"))
                features << call.properties.value("feature").toString();
        QCOMPARE(features, QStringList(4, QStringLiteral("agent")));
    }

    // MARK: Texts

    void meetingTexts_data()
    {
        QTest::addColumn<int>("leadSeconds");
        QTest::addColumn<QString>("detail");
        QTest::newRow("4 min 10 s") << 250 << "Starts in 5 minutes. Prepare a brief?";
        QTest::newRow("30 s") << 30 << "Starts in 1 minute. Prepare a brief?";
        QTest::newRow("300 s") << 300 << "Starts in 5 minutes. Prepare a brief?";
        QTest::newRow("301 s") << 301 << "";
    }
    void meetingTexts()
    {
        QFETCH(int, leadSeconds);
        QFETCH(QString, detail);
        World world(at(9, 0));
        const QDateTime now = at(9, 0);
        world.writeCalendar({{"m", "Sync", now.addSecs(leadSeconds), now.addSecs(leadSeconds + 1800)}});
        world.notchFree = false;
        world.cards->tick(now);
        world.cards->tick(now);
        const auto &queue = world.cards->queue();
        QString found;
        for (const auto &card : queue)
            if (card.kind == ProactiveKind::meeting)
                found = card.detail;
        QCOMPARE(found, detail);
    }

    void morningTexts_data()
    {
        QTest::addColumn<QList<IcsEvent>>("events");
        QTest::addColumn<QString>("detail");
        QTest::newRow("none") << QList<IcsEvent>{} << "0 meetings today. Review?";
        QTest::newRow("one pair") << QList<IcsEvent>{{"a", "A", at(11), at(12)}, {"b", "B", at(11, 30), at(12, 30)}}
                                  << "2 meetings today, 1 overlap. Review?";
        QTest::newRow("three overlapping")
            << QList<IcsEvent>{{"a", "A", at(11), at(13)}, {"b", "B", at(11, 30), at(13)}, {"c", "C", at(12), at(13)}}
            << "3 meetings today, 3 overlaps. Review?";
    }
    void morningTexts()
    {
        QFETCH(QList<IcsEvent>, events);
        World world(at(7, 0));
        world.writeCalendar(events);
        world.notchFree = false;
        world.cards->start();
        world.advance(std::chrono::seconds(2));
        QString found;
        for (const auto &card : world.cards->queue())
            if (card.kind == ProactiveKind::morning)
                found = card.detail;
        QTEST(found, "detail");
        world.cards->stop();
    }

    void agenda()
    {
        const CalendarDates english(QLocale(QStringLiteral("en_US")), utc);
        QCOMPARE(ProactiveCoordinator::agendaText({}, english), QStringLiteral("No meetings on your connected calendars."));
        ProactiveEvent a;
        a.id = "a";
        a.title = "Standup";
        a.start = at(9);
        a.end = at(10);
        ProactiveEvent b = a;
        b.id = "b";
        b.title = "Review";
        b.start = at(9, 30);
        b.end = at(11);
        ProactiveEvent day = a;
        day.id = "d";
        day.title = "Holiday";
        day.allDay = true;
        day.start = at(0);
        day.end = at(0, 0, 0, 1);
        QCOMPARE(ProactiveCoordinator::agendaText({b, day, a}, english),
                 QStringLiteral("All day  Holiday\n\n9:00 AM\u201310:00 AM  Standup \u00B7 Overlap\n\n"
                                "9:30 AM\u201311:00 AM  Review \u00B7 Overlap"));
    }

    void recapAndFeedbackTexts()
    {
        World world(at(10, 0));
        world.w.defaults.setValue(ProactiveCoordinator::recapKey,
                                  WeeklyRecapState{QStringLiteral("2026-W9"), 100, 60}.toJson());
        world.w.defaults.setInteger(ProactiveCoordinator::dictatedWordsKey, 2440);
        world.w.defaults.setDouble(ProactiveCoordinator::savedSecondsKey, 1920);
        world.w.defaults.setValue(ProactiveCoordinator::feedbackAskKey,
                                  FeedbackAskPolicy{at(0, 0, 0, -30), 3, at(0, 0, 0, -15), false}.toJson());
        world.notchFree = false;
        world.cards->tick(at(10, 0));
        QStringList texts;
        for (const auto &card : world.cards->queue())
            texts << card.id + QLatin1Char('|') + card.title + QLatin1Char('|') + card.detail;
        QCOMPARE(texts, (QStringList{
                            "feedback:3|One last ask from us|What's one thing Tessaline should do better? We read every note.",
                            "recap:2026-W10|Last week with Brackwel|You dictated 2,340 words and saved about 31 minutes.",
                        }));
    }

    void conciseSpokenBrief_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spoken");
        QStringList words;
        for (int i = 1; i <= 56; ++i)
            words << QStringLiteral("w%1").arg(i);
        const QString fiftyFive = words.mid(0, 55).join(' ');
        QTest::newRow("55 words") << "  " + fiftyFive + ".\n" << fiftyFive + ".";
        QTest::newRow("56 words") << words.join(' ') << fiftyFive + ".";
        QTest::newRow("cut at a question") << words.mid(0, 54).join(' ') + " w55? w56" << words.mid(0, 54).join(' ') + " w55.";
    }
    void conciseSpokenBrief()
    {
        QFETCH(QString, text);
        QTEST(ProactiveCoordinator::conciseSpokenBrief(text), "spoken");
    }

    void gmailThreadURL_data()
    {
        QTest::addColumn<QString>("thread");
        QTest::addColumn<std::optional<QString>>("account");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "18c2ab" << std::optional<QString>("me+work.x@example.com")
                               << "https://mail.google.com/mail/?authuser=me+work.x@example.com#all/18c2ab";
        QTest::newRow("a space") << "18c2ab" << std::optional<QString>("me @x.com")
                                 << "https://mail.google.com/mail/?authuser=me%20@x.com#all/18c2ab";
        QTest::newRow("hyphen in the thread") << "18c-2ab" << std::optional<QString>("me@x.com") << "";
        QTest::newRow("no account") << "18c2ab" << std::optional<QString>() << "";
        QTest::newRow("empty thread") << "" << std::optional<QString>("me@x.com") << "";
    }
    void gmailThreadURL()
    {
        QFETCH(QString, thread);
        QFETCH(std::optional<QString>, account);
        QFETCH(QString, url);
        const auto link = ProactiveCoordinator::gmailThreadURL(thread, account);
        QCOMPARE(link ? link->toString(QUrl::FullyEncoded) : QString(), url);
    }

    // MARK: Actions

    void openingEventsAndJoining()
    {
        World world(at(10, 0));
        QList<QUrl> opened;
        int calendarApps = 0;
        world.cards->openURL = [&](const QUrl &url) {
            opened << url;
            return true;
        };
        world.cards->openCalendarApplication = [&] {
            ++calendarApps;
            return true;
        };
        world.cards->openEvent(std::nullopt);
        QCOMPARE(calendarApps, 1);
        ProactiveEvent google;
        google.source = QStringLiteral("Google Calendar · me@example.com");
        world.cards->openEvent(google);
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://calendar.google.com/calendar/r"))});

        world.cards->tick(at(10, 0));
        ProactiveCandidate card = candidate("meeting:x", ProactiveKind::meeting, at(12));
        ProactiveEvent event;
        event.joinURL = QUrl(QStringLiteral("https://zoom.us/x/123"));
        card.events = {event};
        world.cards->present(card);
        world.cards->joinMeeting();
        QVERIFY(world.cards->hasCard());
        QCOMPARE(opened.size(), 1);
        card.events.first().joinURL = QUrl(QStringLiteral("https://zoom.us/j/123"));
        world.cards->present(card);
        world.cards->joinMeeting();
        QVERIFY(!world.cards->hasCard());
        QCOMPARE(opened.last(), QUrl(QStringLiteral("https://zoom.us/j/123")));
    }

    void aFocusCardOpensADraft()
    {
        World world(at(10, 0));
        world.cards->tick(at(10, 0));
        QStringList drafts;
        world.cards->composeEvent = [&](const QString &title, const QDateTime &start, const QDateTime &end,
                                        const QString &notes) {
            drafts << title + QLatin1Char('|') + QString::number(start.secsTo(at(14))) + QLatin1Char('|')
                          + QString::number(start.secsTo(end)) + QLatin1Char('|') + notes;
        };
        ProactiveCandidate card = candidate(QStringLiteral("focus:%1").arg(at(14).toSecsSinceEpoch()),
                                            ProactiveKind::focus, at(14));
        world.cards->present(card);
        world.cards->performAction();
        QCOMPARE(drafts, QStringList{"Focus time|0|7200|"});
        QVERIFY(!world.cards->hasCard());
        QCOMPARE(world.closes, 0);
        QCOMPARE(world.w.defaults.stringValue(world.cards->storageKey() + ".focus"), std::optional<QString>("2026-3-2"));
    }

    // MARK: Briefs

    void meetingBriefs_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("summary") << 200 << QByteArray(R"({"text":"  Bring the mockups.  "})") << "Bring the mockups."
                                 << "completed";
        QTest::newRow("backend message") << 500 << QByteArray(R"({"error":{"code":"x","message":"Model is busy."}})")
                                         << "Model is busy." << "failed";
        QTest::newRow("detail") << 400 << QByteArray(R"({"detail":"Too long."})") << "Too long." << "failed";
        QTest::newRow("no text") << 200 << QByteArray(R"({"text":""})")
                                 << "Couldn't prepare this summary. Try again shortly." << "failed";
        QTest::newRow("rate limited") << 429 << QByteArray(R"({"error":{"code":"rate_limited","message":"m"}})")
                                      << "Slow down a moment — too many requests." << "failed";
        QTest::newRow("not json") << 502 << QByteArray("<html>") << "Couldn't prepare this summary. Try again shortly."
                                  << "failed";
    }
    void meetingBriefs()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        World world(at(9, 0));
        world.w.signIn(QStringLiteral("me@example.com"));
        world.writeCalendar({{"m", "Sync", at(9, 4), at(9, 30), {"Ann", "Bo"}}});
        world.cards->tick(at(9, 0));
        world.cards->tick(at(9, 0, 1));
        QCOMPARE(world.cards->current()->kind, ProactiveKind::meeting);
        world.w.backend.enqueue("POST", "/v1/proactive/brief", FakeResponse::text(body, status, "application/json"));
        world.cards->performAction();
        QVERIFY(world.cards->isLoading());
        // A second press while loading does nothing.
        world.cards->performAction();
        QTRY_VERIFY(!world.cards->isLoading());
        QTEST(world.cards->resultText(), "shown");
        QVERIFY(world.outcomes().contains(QStringLiteral("meeting:action")));
        QFETCH(QString, outcome);
        QVERIFY(world.outcomes().contains(QStringLiteral("meeting:") + outcome));
        QCOMPARE(world.w.backend.requests("POST", "/v1/proactive/brief").size(), 1);
        const QJsonObject sent = world.w.backend.requests("POST", "/v1/proactive/brief").last().json();
        QCOMPARE(sent.value("kind").toString(), QStringLiteral("meeting"));
        QCOMPARE(sent.value("purpose").toString(), QStringLiteral("summary"));
        QCOMPARE(sent.value("context").toString(),
                 QStringLiteral("Title: Sync\nStart: 3/2/26, 9:04 AM\nEnd: 3/2/26, 9:30 AM\nParticipants: Ann, Bo\nDescription: "));
        QCOMPARE(world.spoken, outcome == QLatin1String("completed") ? QStringList{world.cards->resultText()} : QStringList());
    }

    void aMovedOrStartedMeetingIsStale()
    {
        World world(at(9, 0));
        world.w.signIn(QStringLiteral("me@example.com"));
        world.writeCalendar({{"m", "Sync", at(9, 4), at(9, 30)}});
        world.cards->tick(at(9, 0));
        world.cards->tick(at(9, 0, 1));
        QVERIFY(world.cards->hasCard());
        world.writeCalendar({{"m", "Sync", at(9, 10), at(9, 30)}});
        world.cards->performAction();
        QTRY_VERIFY(!world.cards->isLoading());
        QCOMPARE(world.cards->resultText(),
                 QStringLiteral("This meeting changed or already started. Check your calendar for the latest details."));
        QCOMPARE(world.w.backend.count("POST", "/v1/proactive/brief"), 0);
        QVERIFY(world.outcomes().contains(QStringLiteral("meeting:failed")));
    }

    void aBriefAnsweringAfterDismissalChangesNothing()
    {
        World world(at(9, 0));
        world.w.signIn(QStringLiteral("me@example.com"));
        world.writeCalendar({{"m", "Sync", at(9, 4), at(9, 30)}});
        world.cards->tick(at(9, 0));
        world.cards->tick(at(9, 0, 1));
        world.w.backend.enqueue("POST", "/v1/proactive/brief", FakeResponse::json(QJsonObject{{"text", "Late."}}));
        world.cards->performAction();
        world.cards->dismiss(false);
        QTRY_COMPARE(world.w.backend.count("POST", "/v1/proactive/brief"), 0);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(!world.cards->hasCard());
        QVERIFY(!world.cards->isLoading());
        QVERIFY(world.cards->resultText().isEmpty());
        QVERIFY(!world.outcomes().contains(QStringLiteral("meeting:completed")));
    }


    // MARK: Mail scan

    void mailScanStartsFromABaselineAndBacksOff()
    {
        World world(at(10, 0), false);
        world.onlyMail();
        world.gmail = ManagedIntegrations::Account{QStringLiteral("gm"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        world.google.delay = std::chrono::seconds(1);
        world.google.deliver(QStringLiteral("old"), QStringLiteral("Ann <ann@example.com>"), QStringLiteral("Old"), at(9, 0));
        world.cards->start();
        world.advance(std::chrono::seconds(3));
        QCOMPARE(world.cards->mailStatus(), QStringLiteral("Ready \u00B7 existing mail ignored"));
        QVERIFY(world.presented.isEmpty());
        QVERIFY(world.google.features.contains(QStringLiteral("gmail:mail_scan")));

        // New mail within the next 30 s gives one card.
        world.google.deliver(QStringLiteral("m1"), QStringLiteral("Bo Chen <Bo@Example.com>"), QString(), at(10, 0, 10));
        world.advance(std::chrono::seconds(31));
        QCOMPARE(world.presented, QStringList{"mail:m1"});
        QCOMPARE(world.shown.last().title, QStringLiteral("Bo Chen emailed"));
        QCOMPARE(world.shown.last().detail, QStringLiteral("View your new message."));
        QCOMPARE(world.shown.last().source, QStringLiteral("Gmail \u00B7 me@example.com"));
        QVERIFY(world.cards->mailStatus().startsWith(QStringLiteral("Watching inbox \u00B7 checked ")));

        // Empty scans: 60, 120 and then 180 s after the end of the one
        // before (each read takes a second).
        const auto scanTimes = [&](int count) {
            QList<qint64> gaps;
            int reads = world.google.mailReads;
            QDateTime last = world.w.clock.wallNow();
            while (gaps.size() < count) {
                world.advance(std::chrono::seconds(1));
                if (world.google.mailReads != reads) {
                    reads = world.google.mailReads;
                    gaps << last.secsTo(world.w.clock.wallNow());
                    last = world.w.clock.wallNow();
                }
            }
            return gaps;
        };
        scanTimes(1);
        QCOMPARE(scanTimes(4), (QList<qint64>{61, 121, 181, 181}));

        // Failures: 30, 60, 120, 240, 300, 300.
        world.google.mailFailure = GoogleAPI::Failure{QStringLiteral("proxy"), false, 500};
        scanTimes(1);
        QCOMPARE(scanTimes(6), (QList<qint64>{31, 61, 121, 241, 301, 301}));
        QCOMPARE(world.cards->mailStatus(),
                 QStringLiteral("Inbox check failed. Retrying shortly. Reconnect Gmail in Settings \u2192 Apps if needed."));
    }

    void senderFilterAndMailCardTexts()
    {
        World world(at(10, 0), false);
        world.onlyMail();
        world.gmail = ManagedIntegrations::Account{QStringLiteral("gm"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        world.google.delay = std::chrono::seconds(1);
        world.w.defaults.setString(ProactivePreference::senders, QStringLiteral("nobody"));
        world.cards->start();
        world.advance(std::chrono::seconds(3));
        world.google.deliver(QStringLiteral("a1"), QStringLiteral("Ann <ANN@example.com>"), QStringLiteral("One"), at(10, 0, 5));
        world.advance(std::chrono::seconds(31));
        QCOMPARE(world.cards->mailStatus(),
                 QStringLiteral("Enter exact sender email addresses, or clear the filter for all senders."));
        QVERIFY(world.presented.isEmpty());

        // A valid address lets through only its own mail (in any letter
        // case); the mail held back comes along.
        world.google.deliver(QStringLiteral("a2"), QStringLiteral("ann@example.com"), QStringLiteral("Two"), at(10, 0, 40));
        world.google.deliver(QStringLiteral("b1"), QStringLiteral("Bo <bo@example.com>"), QStringLiteral("Three"), at(10, 0, 40));
        world.w.defaults.setString(ProactivePreference::senders, QStringLiteral("ann@example.com"));
        world.advance(std::chrono::seconds(5));
        QCOMPARE(world.presented, QStringList{"mail:a1"});
        QCOMPARE(world.shown.last().title, QStringLiteral("2 new emails"));
        QCOMPARE(world.shown.last().detail, QStringLiteral("Ann: One"));
        QCOMPARE(world.shown.last().mails.size(), 2);
    }

    void twoNewMailsShareOneCard()
    {
        World world(at(10, 0), false);
        world.onlyMail();
        world.gmail = ManagedIntegrations::Account{QStringLiteral("gm"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        world.google.delay = std::chrono::seconds(1);
        world.cards->start();
        world.advance(std::chrono::seconds(3));
        world.google.deliver(QStringLiteral("m1"), QStringLiteral("Ann Lee <ann@example.com>"), QStringLiteral("First"), at(10, 0, 5));
        world.google.deliver(QStringLiteral("m2"), QStringLiteral("Bo <bo@example.com>"), QStringLiteral("Second"), at(10, 0, 6));
        world.advance(std::chrono::seconds(31));
        QCOMPARE(world.presented, QStringList{"mail:m1"});
        QCOMPARE(world.shown.last().title, QStringLiteral("2 new emails"));
        QCOMPARE(world.shown.last().detail, QStringLiteral("Ann Lee: First"));
    }


    void aFullQueueLeavesMailPending()
    {
        World world(at(10, 0), false);
        world.onlyMail();
        world.gmail = ManagedIntegrations::Account{QStringLiteral("gm"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        world.google.delay = std::chrono::seconds(1);
        world.notchFree = false;
        world.cards->start();
        world.advance(std::chrono::seconds(3));
        for (int i = 0; i < int(ProactiveCoordinator::queueLimit); ++i)
            world.cards->enqueue(candidate(QStringLiteral("update:%1").arg(i), ProactiveKind::update, at(12, 0)));
        world.google.deliver(QStringLiteral("m1"), QStringLiteral("Ann <ann@example.com>"), QStringLiteral("Hi"), at(10, 0, 5));
        world.advance(std::chrono::seconds(31));
        QVERIFY(!world.queueIDs().contains(QStringLiteral("mail:m1")));
        const auto stored = world.w.defaults.objectValue(world.cards->storageKey());
        QVERIFY(stored);
        const auto checkpoint = ProactiveMailCheckpoint::fromJson(*stored);
        QVERIFY(checkpoint);
        QCOMPARE(checkpoint->pendingIDs, QStringList{"m1"});
        QVERIFY(checkpoint->handledIDs.isEmpty());
    }

    void acknowledgementsDuringAScanSurviveIt()
    {
        World world(at(10, 0), false);
        world.onlyMail();
        world.gmail = ManagedIntegrations::Account{QStringLiteral("gm"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        world.google.delay = std::chrono::seconds(5);
        world.notchFree = false;
        world.cards->start();
        world.advance(std::chrono::seconds(12));
        world.google.deliver(QStringLiteral("m1"), QStringLiteral("Ann <ann@example.com>"), QStringLiteral("Hi"), at(10, 0, 12));
        // The next scan finds m1 and queues its card.
        world.runUntil(at(10, 0, 50));
        QCOMPARE(world.queueIDs(), QStringList{"mail:m1"});
        // The scan after it starts with m1 still pending; while it waits,
        // the card is shown, which marks m1 handled.
        world.runUntil(at(10, 1, 17));
        world.notchFree = true;
        world.runUntil(at(10, 1, 20));
        QCOMPARE(world.presented, QStringList{"mail:m1"});
        world.runUntil(at(10, 1, 40));
        const auto checkpoint = ProactiveMailCheckpoint::fromJson(*world.w.defaults.objectValue(world.cards->storageKey()));
        QVERIFY(checkpoint);
        QVERIFY(checkpoint->handledIDs.contains(QStringLiteral("m1")));
        QVERIFY(checkpoint->pendingIDs.isEmpty());
        QCOMPARE(world.presented, QStringList{"mail:m1"});
        QVERIFY(world.queueIDs().isEmpty());
    }

    void aScannedBookingMailIsStoredOnce()
    {
        World world(at(10, 0), false);
        world.onlyMail();
        world.gmail = ManagedIntegrations::Account{QStringLiteral("gm"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        world.google.delay = std::chrono::seconds(1);
        world.cards->start();
        world.advance(std::chrono::seconds(3));
        world.google.messages.insert(QStringLiteral("b1"), htmlMessage(QStringLiteral("b1"), bookingHTML));
        world.google.deliver(QStringLiteral("b1"), QStringLiteral("Air <trips@air.example>"),
                             QStringLiteral("Your e-ticket and itinerary"), at(10, 0, 5));
        world.advance(std::chrono::seconds(40));
        QCOMPARE(world.cards->flightState().read, QStringList{"b1"});
        QCOMPARE(world.cards->flightState().flights.size(), 1);
        QCOMPARE(world.google.features.count(QStringLiteral("gmail:flight_read")), 1);
        // The mail card still tells of the mail; no date card for a booking.
        QCOMPARE(world.presented, QStringList{"mail:b1"});
    }
    // MARK: Awaiting replies

    void nudgeTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::newRow("named, subject") << "Ann Lee" << "Budget" << qint64(4 * 86400 + 3600) << "No reply from Ann Lee yet"
                                        << "Budget \u00B7 sent 4 days ago";
        QTest::newRow("no subject") << "Ann Lee" << "" << qint64(6 * 86400) << "No reply from Ann Lee yet"
                                    << "You wrote 6 days ago.";
        QTest::newRow("at least three days") << "Ann Lee" << "" << qint64(3600) << "No reply from Ann Lee yet"
                                             << "You wrote 3 days ago.";
        QTest::newRow("address without a name") << "" << "Hi" << qint64(5 * 86400 - 1) << "No reply from ann@example.com yet"
                                                << "Hi \u00B7 sent 4 days ago";
    }
    void nudgeTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, subject);
        QFETCH(qint64, age);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        const AwaitingReply reply{QStringLiteral("t1"), QStringLiteral("m1"), name, QStringLiteral("ann@example.com"),
                                  subject, at(10, 0).addSecs(-age)};
        const ProactiveCandidate card = ProactiveCoordinator::nudgeCard(reply, at(10, 0));
        QCOMPARE(card.id, QStringLiteral("nudge:t1"));
        QCOMPARE(card.title, title);
        QCOMPARE(card.detail, detail);
        QCOMPARE(card.expires, at(11, 0));
    }

    void replyWatchKeepsItsRhythmAndNudgesOnceADay()
    {
        std::optional<QString> storedState;
        QDateTime firstScan;
        {
            World world(at(10, 0), false);
            world.onlyMail();
            world.gmail = ManagedIntegrations::Account{QStringLiteral("gm"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
            world.google.delay = std::chrono::seconds(1);
            world.google.send(QStringLiteral("ta"), QStringLiteral("Ann Lee <ann@example.com>"), QStringLiteral("Budget"),
                              at(9, 0, 0, -4));
            world.google.send(QStringLiteral("tb"), QStringLiteral("bo@example.com"), QStringLiteral("Plans"),
                              at(9, 0, 0, -5));
            world.cards->start();
            world.advance(std::chrono::seconds(299));
            QCOMPARE(world.google.replyScans, 0);
            world.advance(std::chrono::seconds(10));
            QCOMPARE(world.google.replyScans, 1);
            QVERIFY(world.google.features.contains(QStringLiteral("gmail:reply_scan")));
            firstScan = *world.cards->replyState().lastScan;
            // The first thread's nudge; shown, it leaves the waiting list.
            world.advance(std::chrono::seconds(120));
            QVERIFY(world.presented.contains(QStringLiteral("nudge:ta")));
            QCOMPARE(world.cards->awaiting().size(), 1);
            QCOMPARE(world.cards->awaiting().first().threadID, QStringLiteral("tb"));
            QCOMPARE(world.cards->awaiting().first().recipientName, QStringLiteral("bo@example.com"));
            QCOMPARE(world.cards->replyState().nudged, QStringList{"ta"});
            QCOMPARE(world.cards->replyState().lastNudgeDay, QStringLiteral("2026-3-2"));
            // One a day: the second thread waits for tomorrow.
            world.advance(std::chrono::seconds(600));
            QVERIFY(!world.presented.contains(QStringLiteral("nudge:tb")));
            world.cards->stop();
            storedState = QString::fromUtf8(QJsonDocument(world.cards->replyState().toJson()).toJson());
        }
        // A restart an hour later does not scan again before three hours
        // have passed since the stored scan.
        World world(firstScan.addSecs(3600), false);
        world.onlyMail();
        world.gmail = ManagedIntegrations::Account{QStringLiteral("gm"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        world.cards->tick(firstScan.addSecs(3600));
        world.cards->setReplyState(*ProactiveCoordinator::ReplyWatchState::fromJson(
            QJsonDocument::fromJson(storedState->toUtf8()).object()));
        world.google.send(QStringLiteral("tb"), QStringLiteral("bo@example.com"), QStringLiteral("Plans"), at(9, 0, 0, -5));
        world.cards->start();
        world.advance(std::chrono::seconds(3600));
        QCOMPARE(world.google.replyScans, 0);
        world.runUntil(firstScan.addSecs(10800 + 5));
        QCOMPARE(world.google.replyScans, 1);
    }
    // MARK: Reply and follow-up drafts

    // Signed in with the Gmail account "g1" on the loopback backend, whose
    // reviewed sends run; the mails the drafts read.
    static void prepareDrafts(World &world)
    {
        world.onlyMail();
        world.w.defaults.setBool(ProactivePreference::morning, false);
        world.w.signIn(QStringLiteral("me@example.com"));
        world.w.backend.serveManagedIntegrations(
            {FakeBackend::managedIntegration(QStringLiteral("gmail"), QStringLiteral("Gmail"))},
            {{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount(QStringLiteral("g1"))}}});
        world.w.backend.serveManagedWrites();
        QCoro::waitFor(world.managed->refresh());
        world.gmail = ManagedIntegrations::Account{QStringLiteral("g1"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        world.google.delay = std::chrono::seconds(1);
        world.google.messages.insert(QStringLiteral("m1"),
                                     fullMessage(QStringLiteral("m1"), QStringLiteral("tm1"), QStringLiteral("Ann Lee <ann@example.com>"),
                                                 QStringLiteral("me@example.com"), QStringLiteral("Lunch plans"),
                                                 QStringLiteral("Are we still on for lunch?")));
        world.google.messages.insert(QStringLiteral("mine"),
                                     fullMessage(QStringLiteral("mine"), QStringLiteral("tn"), QStringLiteral("Me <me@example.com>"),
                                                 QStringLiteral("Bo <bo@example.com>"), QStringLiteral("Budget"),
                                                 QStringLiteral("Here is the budget.")));
    }

    // The card each flow drafts from: a mail card of "m1", the nudge of the
    // user's unanswered "mine", the wrap-up of the design review.
    static ProactiveCandidate draftCard(const QString &flow, bool preview = false)
    {
        ProactiveCandidate card;
        if (flow == QLatin1String("nudge")) {
            const AwaitingReply reply{QStringLiteral("tn"), QStringLiteral("mine"), QStringLiteral("Bo"),
                                      QStringLiteral("bo@example.com"), QStringLiteral("Budget"), at(9, 0, 0, -4)};
            card = ProactiveCoordinator::nudgeCard(reply, at(9, 0));
        } else if (flow == QLatin1String("follow-up")) {
            card = candidate(QStringLiteral("wrapup:review"), ProactiveKind::wrapup, at(10, 0));
            card.events = {reviewMeeting()};
        } else {
            card = candidate(QStringLiteral("mail:m1"), ProactiveKind::email, at(10, 0));
            card.mails = {mail(QStringLiteral("m1"))};
        }
        card.preview = preview;
        return card;
    }

    static void startDraft(World &world, const QString &flow)
    {
        if (flow == QLatin1String("follow-up"))
            world.cards->draftFollowUp();
        else if (flow == QLatin1String("nudge"))
            // A nudge answers the user's own sent mail, whatever mail is given.
            world.cards->suggestReply(mail(QStringLiteral("m1")));
        else
            world.cards->suggestReply(std::nullopt);
    }

    static QJsonObject lastBrief(World &world) { return world.w.backend.requests("POST", "/v1/proactive/brief").last().json(); }

    void draftsOverTheBackend_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("feature");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("isReply");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("arguments");
        const QString date = QStringLiteral("Date: Mon, 2 Mar 2026 08:00:00 +0000\n");
        // The widget's recipient and subject are edited to eve@ and
        // "Edited subject": a reply keeps its target, a new mail takes both.
        QTest::newRow("reply") << "reply" << "email" << "reply_draft"
                               << "From: Ann Lee <ann@example.com>\nTo: me@example.com\n" + date
                                      + "Subject: Lunch plans\n\nAre we still on for lunch?"
                               << "ann@example.com" << "Re: Lunch plans" << true << "GMAIL_REPLY_TO_THREAD"
                               << QJsonObject{{"thread_id", "tm1"}, {"recipient_email", "ann@example.com"},
                                              {"message_body", "Edited body."}, {"is_html", false}};
        QTest::newRow("nudge follow-up") << "nudge" << "nudge" << "nudge_draft"
                                         << "From: Me <me@example.com>\nTo: Bo <bo@example.com>\n" + date
                                                + "Subject: Budget\n\nHere is the budget."
                                         << "bo@example.com" << "Re: Budget" << true << "GMAIL_REPLY_TO_THREAD"
                                         << QJsonObject{{"thread_id", "tn"}, {"recipient_email", "bo@example.com"},
                                                        {"message_body", "Edited body."}, {"is_html", false}};
        QTest::newRow("meeting follow-up")
            << "follow-up" << "wrapup" << "wrapup_draft"
            << "Title: Design review\nWhen: 3/2/26, 8:00 AM to 3/2/26, 8:45 AM\nParticipants: Ann, Bo\nDescription: Mockups"
            << "ann@example.com, bo@example.com" << "Follow-up: Design review" << false << "GMAIL_SEND_EMAIL"
            << QJsonObject{{"recipient_email", "eve@example.com"}, {"subject", "Edited subject"}, {"body", "Edited body."},
                           {"is_html", false}};
    }
    void draftsOverTheBackend()
    {
        QFETCH(QString, flow);
        QFETCH(QString, kind);
        QFETCH(QString, feature);
        QFETCH(QString, context);
        World world(at(9, 0), false);
        prepareDrafts(world);
        world.cards->tick(at(9, 0));
        world.cards->present(draftCard(flow));
        QVERIFY(world.cards->hasCard());
        world.w.backend.enqueue("POST", "/v1/proactive/brief", FakeResponse::json(QJsonObject{{"text", "Happy to."}}));
        startDraft(world, flow);
        QVERIFY(world.cards->isLoading());
        QVERIFY(world.cards->isDraftingReply());
        // A second press while drafting starts nothing.
        startDraft(world, flow);
        world.advance(std::chrono::seconds(1));
        QTRY_VERIFY(world.cards->replyDraft().has_value());
        QVERIFY(!world.cards->isLoading());
        QVERIFY(!world.cards->isDraftingReply());
        QVERIFY(!world.cards->actionError());

        const EmailComposePayload draft = *world.cards->replyDraft();
        QTEST(draft.recipientLine(), "to");
        QTEST(draft.subject, "subject");
        QCOMPARE(draft.body, QStringLiteral("Happy to."));
        QTEST(draft.isReply, "isReply");
        QVERIFY(draft.sendEnabled);
        QCOMPARE(world.cards->replyVoice()->body(), QStringLiteral("Happy to."));
        // Counted as shown once the draft starts (the analytics keep the
        // feature names they know).
        QStringList outcomes;
        for (const QString &reported : world.outcomes())
            outcomes << reported.section(QLatin1Char(':'), 1);
        QCOMPARE(outcomes, (QStringList{"shown", "action", "completed"}));
        if (kind == QLatin1String("email"))
            QCOMPARE(world.outcomes(), (QStringList{"email:shown", "email:action", "email:completed"}));

        QCOMPARE(world.w.backend.count("POST", "/v1/proactive/brief"), 1);
        const QJsonObject asked = lastBrief(world);
        QCOMPARE(asked.value("kind").toString(), kind);
        QCOMPARE(asked.value("purpose").toString(), QStringLiteral("reply"));
        QCOMPARE(asked.value("context").toString(), context);
        QCOMPARE(asked.value("instruction").toString(), QString());
        QCOMPARE(asked.value("draft").toString(), QString());
        QCOMPARE(asked.value("feature").toString(), feature);
        QCOMPARE(world.google.features.contains(QStringLiteral("gmail:reply_read")), flow != QLatin1String("follow-up"));

        // Two presses of Send: one request id; a reply goes to its target.
        const QString answer = QCoro::waitFor(draft.send(QStringLiteral("eve@example.com"), QStringLiteral("Edited subject"),
                                                         QStringLiteral("Edited body.")));
        QFETCH(QJsonObject, arguments);
        QCOMPARE(answer, QStringLiteral("Sent to ") + arguments.value("recipient_email").toString() + QLatin1Char('.'));
        QCoro::waitFor(draft.send(QStringLiteral("eve@example.com"), QStringLiteral("Edited subject"), QStringLiteral("Edited body.")));
        const auto reviews = world.w.backend.requests("POST", QStringLiteral("/v1/composio/review"));
        QCOMPARE(reviews.size(), 2);
        QTEST(reviews.at(0).json().value("tool").toString(), "tool");
        QCOMPARE(reviews.at(0).json().value("account_id").toString(), QStringLiteral("g1"));
        QCOMPARE(reviews.at(0).json().value("arguments").toObject(), arguments);
        QCOMPARE(reviews.at(1).json().value("request_id"), reviews.at(0).json().value("request_id"));

        // A spoken change is written by the brief endpoint from the same context.
        world.w.backend.enqueue("POST", "/v1/proactive/brief", FakeResponse::json(QJsonObject{{"text", "Shorter."}}));
        const auto rewritten = QCoro::waitFor(world.cards->replyVoice()->refine()(QStringLiteral("Happy to."),
                                                                                  QStringLiteral("make it shorter")));
        QCOMPARE(rewritten, (std::expected<QString, QString>(QStringLiteral("Shorter."))));
        const QJsonObject rewrite = lastBrief(world);
        QCOMPARE(rewrite.value("context").toString(), context);
        QCOMPARE(rewrite.value("instruction").toString(), QStringLiteral("make it shorter"));
        QCOMPARE(rewrite.value("draft").toString(), QStringLiteral("Happy to."));
        QCOMPARE(rewrite.value("feature").toString(), feature);
    }

    void aChangeAfterDraftingRefusesToSend_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("rewrites");
        const QString reply = QStringLiteral("Account changed. Reopen the email before replying.");
        const QString card = QStringLiteral("Account changed. Reopen the card before sending.");
        QTest::newRow("reply, other Gmail account") << "reply" << "account" << reply << false;
        QTest::newRow("reply, signed out") << "reply" << "sign-out" << reply << false;
        QTest::newRow("reply, settings changed") << "reply" << "settings" << reply << false;
        QTest::newRow("nudge, other Gmail account") << "nudge" << "account" << reply << false;
        // A follow-up's spoken changes do not depend on the Gmail account.
        QTest::newRow("follow-up, other Gmail account") << "follow-up" << "account" << card << true;
        QTest::newRow("follow-up, signed out") << "follow-up" << "sign-out" << card << false;
        QTest::newRow("follow-up, settings changed") << "follow-up" << "settings" << card << false;
    }
    void aChangeAfterDraftingRefusesToSend()
    {
        QFETCH(QString, flow);
        QFETCH(QString, change);
        World world(at(9, 0), false);
        prepareDrafts(world);
        world.cards->tick(at(9, 0));
        world.cards->present(draftCard(flow));
        world.w.backend.enqueue("POST", "/v1/proactive/brief", FakeResponse::json(QJsonObject{{"text", "Happy to."}}));
        startDraft(world, flow);
        world.advance(std::chrono::seconds(1));
        QTRY_VERIFY(world.cards->replyDraft().has_value());
        const EmailComposePayload draft = *world.cards->replyDraft();
        const ProactiveReplyVoice::Refine refine = world.cards->replyVoice()->refine();
        QVERIFY(refine);

        if (change == QLatin1String("account")) {
            world.gmail = ManagedIntegrations::Account{QStringLiteral("g2"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        } else if (change == QLatin1String("sign-out")) {
            QCoro::waitFor(world.w.auth.signOut());
            QVERIFY(!world.w.auth.state().isSignedIn());
        } else {
            world.w.defaults.setBool(ProactivePreference::meetings, false);
            world.cards->tick(at(9, 0, 5));
        }
        QTEST(QCoro::waitFor(draft.send(QStringLiteral("ann@example.com"), draft.subject, QStringLiteral("Edited body."))),
              "refusal");
        QCOMPARE(world.w.backend.count("POST", QStringLiteral("/v1/composio/review")), 0);

        QFETCH(bool, rewrites);
        const int briefs = world.w.backend.count("POST", "/v1/proactive/brief");
        if (rewrites)
            world.w.backend.enqueue("POST", "/v1/proactive/brief", FakeResponse::json(QJsonObject{{"text", "Shorter."}}));
        const auto rewritten = QCoro::waitFor(refine(QStringLiteral("Happy to."), QStringLiteral("shorter")));
        using Rewrite = std::expected<QString, QString>;
        const Rewrite expected = rewrites ? Rewrite(QStringLiteral("Shorter.")) : Rewrite(std::unexpected(QString()));
        QCOMPARE(rewritten, expected);
        QCOMPARE(world.w.backend.count("POST", "/v1/proactive/brief"), briefs + (rewrites ? 1 : 0));
    }

    void aDraftThatCannotBeWrittenSaysWhy_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<int>("briefs");
        QTest::newRow("no Gmail account") << "no account"
                                          << "This source is unavailable. Check your connection and try again." << 0;
        QTest::newRow("unreadable mail") << "unreadable"
                                         << GoogleAPI::describe(GoogleAPI::Failure{QStringLiteral("not found"), false, 404}) << 0;
        QTest::newRow("no reply address") << "no address"
                                          << "This email has no valid reply address. Open it in Gmail to reply." << 0;
        QTest::newRow("two reply addresses") << "two addresses"
                                             << "This email has multiple reply recipients. Open it in Gmail to reply." << 0;
        QTest::newRow("mail moved to another thread") << "other thread"
                                                      << "This email changed. Open it in Gmail to reply." << 0;
        QTest::newRow("brief refused") << "brief" << "Model is busy." << 1;
    }
    void aDraftThatCannotBeWrittenSaysWhy()
    {
        QFETCH(QString, trouble);
        World world(at(9, 0), false);
        prepareDrafts(world);
        const auto message = [&](const QString &from, const QString &thread, const QString &replyTo = {}) {
            world.google.messages.insert(QStringLiteral("m1"),
                                         fullMessage(QStringLiteral("m1"), thread, from, QStringLiteral("me@example.com"),
                                                     QStringLiteral("Lunch"), QStringLiteral("Hi"), replyTo));
        };
        if (trouble == QLatin1String("no account"))
            world.gmail.reset();
        else if (trouble == QLatin1String("unreadable"))
            world.google.messages.remove(QStringLiteral("m1"));
        else if (trouble == QLatin1String("no address"))
            message(QStringLiteral("Ann Lee"), QStringLiteral("tm1"));
        else if (trouble == QLatin1String("two addresses"))
            message(QStringLiteral("Ann <ann@example.com>"), QStringLiteral("tm1"), QStringLiteral("Ann <a@example.com>, Bo <b@example.com>"));
        else if (trouble == QLatin1String("other thread"))
            message(QStringLiteral("Ann <ann@example.com>"), QStringLiteral("tother"));
        else
            world.w.backend.enqueue("POST", "/v1/proactive/brief",
                                    FakeResponse::text(R"({"error":{"code":"x","message":"Model is busy."}})", 500,
                                                       "application/json"));
        world.cards->present(draftCard(QStringLiteral("reply")));
        world.cards->suggestReply(std::nullopt);
        world.advance(std::chrono::seconds(1));
        QTRY_VERIFY(!world.cards->isLoading());
        QTEST(world.cards->actionErrorText(), "sentence");
        QVERIFY(!world.cards->isDraftingReply());
        QVERIFY(!world.cards->replyDraft());
        QCOMPARE(world.outcomes(), (QStringList{"email:shown", "email:action", "email:failed"}));
        QTEST(int(world.w.backend.count("POST", "/v1/proactive/brief")), "briefs");
    }

    void draftsStartOnlyFromTheirCards_data()
    {
        QTest::addColumn<ProactiveCandidate>("card");
        QTest::addColumn<QString>("press");
        ProactiveCandidate two = draftCard(QStringLiteral("reply"));
        two.mails.append(mail(QStringLiteral("m2")));
        QTest::newRow("two mails, none chosen") << two << "reply";
        QTest::newRow("a mail not on the card") << draftCard(QStringLiteral("reply")) << "reply to m9";
        ProactiveCandidate bare = draftCard(QStringLiteral("nudge"));
        bare.awaiting.reset();
        QTest::newRow("nudge without its thread") << bare << "reply";
        ProactiveCandidate empty = draftCard(QStringLiteral("follow-up"));
        empty.events.clear();
        QTest::newRow("wrap-up without its meeting") << empty << "follow-up";
        QTest::newRow("follow-up of a mail card") << draftCard(QStringLiteral("reply")) << "follow-up";
        QTest::newRow("reply to a wrap-up card") << draftCard(QStringLiteral("follow-up")) << "reply";
    }
    void draftsStartOnlyFromTheirCards()
    {
        QFETCH(ProactiveCandidate, card);
        QFETCH(QString, press);
        World world(at(9, 0), false);
        prepareDrafts(world);
        world.cards->present(card);
        if (press == QLatin1String("follow-up"))
            world.cards->draftFollowUp();
        else if (press == QLatin1String("reply"))
            world.cards->suggestReply(std::nullopt);
        else
            world.cards->suggestReply(mail(QStringLiteral("m9")));
        QVERIFY(!world.cards->isLoading());
        QVERIFY(!world.cards->isDraftingReply());
        QVERIFY(world.outcomes().isEmpty());
        QVERIFY(!world.cards->replyDraft());
    }

    void aDraftArrivingAfterDismissalChangesNothing()
    {
        World world(at(9, 0), false);
        prepareDrafts(world);
        world.cards->present(draftCard(QStringLiteral("follow-up")));
        world.w.backend.enqueue("POST", "/v1/proactive/brief", FakeResponse::json(QJsonObject{{"text", "Late."}}));
        world.cards->draftFollowUp();
        QVERIFY(world.cards->isLoading());
        world.cards->dismiss(false);
        QTRY_COMPARE(world.w.backend.count("POST", "/v1/proactive/brief"), 1);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(!world.cards->replyDraft());
        QVERIFY(world.cards->replyVoice()->body().isEmpty());
        QVERIFY(!world.cards->isLoading());
        QVERIFY(!world.outcomes().contains(QStringLiteral("wrapup:completed")));
    }

    void previewDraftsSendNothing_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("isReply");
        QTest::addColumn<QString>("context");
        const QString sample = QStringLiteral("From: Maya Chen <maya@example.com>\nSubject: Tomorrow's review\n\n"
                                              "Are you ready for tomorrow's review? Please share your topics beforehand.");
        QTest::newRow("reply") << "reply" << "maya@example.com" << "Re: Tomorrow's review" << true << sample;
        QTest::newRow("nudge") << "nudge" << "jordan@example.com" << "Re: Tomorrow's review" << true << sample;
        QTest::newRow("follow-up")
            << "follow-up" << "maya@example.com, jordan@example.com" << "Follow-up: Design review" << false
            << "Title: Design review\nWhen: 3/2/26, 8:00 AM to 3/2/26, 8:45 AM\nParticipants: Ann, Bo\nDescription: Mockups";
    }
    void previewDraftsSendNothing()
    {
        QFETCH(QString, flow);
        World world(at(9, 0), false);
        prepareDrafts(world);
        world.cards->present(draftCard(flow, true));
        startDraft(world, flow);
        QTRY_VERIFY(world.cards->replyDraft().has_value());
        QVERIFY(!world.cards->isLoading());
        const EmailComposePayload draft = *world.cards->replyDraft();
        QTEST(draft.recipientLine(), "to");
        QTEST(draft.subject, "subject");
        QTEST(draft.isReply, "isReply");
        QVERIFY(!draft.sendEnabled);
        QCOMPARE(draft.body.count(QLatin1Char('\n')), 1);
        QCOMPARE(QCoro::waitFor(draft.send(QStringLiteral("ann@example.com"), draft.subject, draft.body)),
                 QStringLiteral("Preview only — nothing sent."));
        QCOMPARE(world.google.reads, 0);
        QCOMPARE(world.w.backend.count("POST", "/v1/proactive/brief"), 0);
        QCOMPARE(world.w.backend.count("POST", QStringLiteral("/v1/composio/review")), 0);
        // A spoken change still rewrites the canned draft from its sample.
        world.w.backend.enqueue("POST", "/v1/proactive/brief", FakeResponse::json(QJsonObject{{"text", "Shorter."}}));
        QCOMPARE(QCoro::waitFor(world.cards->replyVoice()->refine()(draft.body, QStringLiteral("shorter"))),
                 (std::expected<QString, QString>(QStringLiteral("Shorter."))));
        QTEST(lastBrief(world).value("context").toString(), "context");
    }

    // MARK: Mail dates and flights

    void bookingMailIsReadOnceAndGivesBothFlightCards()
    {
        World world(at(10, 0), false);
        world.onlyMail();
        world.gmail = ManagedIntegrations::Account{QStringLiteral("gm"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        world.notchFree = false;
        world.cards->tick(at(10, 0));
        world.google.messages.insert(QStringLiteral("b1"), htmlMessage(QStringLiteral("b1"), bookingHTML));
        ProactiveMail booking = mail(QStringLiteral("b1"));
        booking.subject = QStringLiteral("Your e-ticket: dinner on board Tuesday at 6pm");
        ProactiveMail unreadable = mail(QStringLiteral("b2"));
        unreadable.subject = QStringLiteral("Itinerary");
        ProactiveMail third = mail(QStringLiteral("b3"));
        third.subject = QStringLiteral("Boarding pass");
        world.cards->noticeDatesAndFlights({booking, unreadable, third}, at(10, 0));
        // Taken before any body arrives; the third waits for a later scan.
        QCOMPARE(world.cards->flightState().read, (QStringList{"b1", "b2"}));
        QVERIFY(world.cards->queue().isEmpty());
        world.advance(std::chrono::seconds(11));
        QCoreApplication::processEvents();
        QCOMPARE(world.google.features.count(QStringLiteral("gmail:flight_read")), 1);
        QCOMPARE(world.cards->flightState().flights.size(), 1);
        const ProactiveFlight flight = world.cards->flightState().flights.first();
        QCOMPARE(flight.number, QStringLiteral("ZZ 117"));
        QCOMPARE(flight.threadID, QStringLiteral("tb1"));

        // Mail already taken is not read again, nor is a failed one retried.
        const int reads = world.google.reads;
        world.cards->noticeDatesAndFlights({booking, unreadable}, at(10, 1));
        world.advance(std::chrono::seconds(11));
        QCOMPARE(world.google.reads, reads);

        const QString key = QStringLiteral("ZZ117@") + QString::number(at(18, 0, 0, 1).toSecsSinceEpoch());
        world.cards->tick(at(10, 0, 0, 1));
        QCOMPARE(world.queueIDs(), (QStringList{"flight-checkin:" + key}));
        QCOMPARE(world.cards->queue().first().actionTitle, std::optional<QString>(QStringLiteral("Check in")));
        QCOMPARE(world.cards->queue().first().source, QStringLiteral("Flight"));
        world.cards->tick(at(16, 0, 0, 1));
        QCOMPARE(world.queueIDs(), (QStringList{"flight-day:" + key}));
        QCOMPARE(world.cards->queue().first().actionTitle, std::optional<QString>(QStringLiteral("Open booking")));
        // Departed: out of the store on the next tick.
        world.cards->tick(at(18, 0, 0, 1));
        QCOMPARE(world.cards->flightState().flights.size(), 1);
        world.cards->tick(at(18, 0, 1, 1));
        QVERIFY(world.cards->flightState().flights.isEmpty());
        QCOMPARE(world.cards->flightState().read, (QStringList{"b1", "b2"}));
    }

    void flightsReadForAnEarlierRunAreDropped()
    {
        World world(at(10, 0), false);
        world.onlyMail();
        world.gmail = ManagedIntegrations::Account{QStringLiteral("gm"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        world.notchFree = false;
        world.cards->tick(at(10, 0));
        world.google.messages.insert(QStringLiteral("b1"), htmlMessage(QStringLiteral("b1"), bookingHTML));
        ProactiveMail booking = mail(QStringLiteral("b1"));
        booking.subject = QStringLiteral("Flight confirmation");
        world.cards->noticeDatesAndFlights({booking}, at(10, 0));
        // A settings change starts a new run while the body is on its way.
        world.w.defaults.setString(ProactivePreference::senders, QStringLiteral("ann@example.com"));
        world.cards->tick(at(10, 0, 1));
        world.advance(std::chrono::seconds(11));
        QCoreApplication::processEvents();
        QVERIFY(world.cards->flightState().flights.isEmpty());
        QCOMPARE(world.cards->flightState().read, QStringList{"b1"});
    }

    void flightStoreKeepsTheEarliestAndReadsBadStateAsEmpty()
    {
        World world(at(10, 0), false);
        world.onlyMail();
        world.gmail = ManagedIntegrations::Account{QStringLiteral("gm"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        world.notchFree = false;
        world.cards->tick(at(10, 0));
        const QString key = world.cards->storageKey() + QStringLiteral(".flights");
        world.w.defaults.setValue(key, QJsonObject{{"flights", QJsonArray{QJsonObject{{"number", 1}}}}, {"read", QJsonArray{}}});
        QCOMPARE(world.cards->flightState(), ProactiveCoordinator::FlightState{});

        ProactiveCoordinator::FlightState state;
        for (int i = 0; i < 20; ++i) {
            ProactiveFlight f;
            f.number = QStringLiteral("ZZ %1").arg(i + 10);
            f.departure = at(12, 0, 0, 2 + i);
            state.flights.append(f);
        }
        world.cards->setFlightState(state);
        // The mail's flight departs before every stored one: it is kept, the
        // last stored one goes.
        world.google.messages.insert(QStringLiteral("b1"), htmlMessage(QStringLiteral("b1"), bookingHTML));
        ProactiveMail booking = mail(QStringLiteral("b1"));
        booking.subject = QStringLiteral("Flight confirmation");
        world.cards->noticeDatesAndFlights({booking}, at(10, 0));
        world.advance(std::chrono::seconds(11));
        QCoreApplication::processEvents();
        const auto stored = world.cards->flightState().flights;
        QCOMPARE(stored.size(), 20);
        QCOMPARE(stored.first().number, QStringLiteral("ZZ 117"));
        QCOMPARE(stored.last().number, QStringLiteral("ZZ 28"));
    }

    void mailNamingAPlanGivesADateCard_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<bool>("card");
        QTest::newRow("dinner") << "Dinner with Bo" << QStringList{} << false << true;
        QTest::newRow("no plan word") << "Hello" << QStringList{} << false << false;
        QTest::newRow("promotions") << "Dinner with Bo" << QStringList{"CATEGORY_PROMOTIONS"} << false << false;
        QTest::newRow("bulk") << "Dinner with Bo" << QStringList{} << true << false;
        QTest::newRow("bulk but important") << "Dinner with Bo" << QStringList{"IMPORTANT"} << true << true;
        QTest::newRow("booking subject") << "Dinner flight itinerary" << QStringList{} << false << false;
        QTest::newRow("booking and marketing") << "Flight dinner: fares from the club" << QStringList{} << false << true;
    }
    void mailNamingAPlanGivesADateCard()
    {
        QFETCH(QString, subject);
        QFETCH(QStringList, labels);
        QFETCH(bool, bulk);
        QFETCH(bool, card);
        World world(at(10, 0), false);
        world.onlyMail();
        world.notchFree = false;
        world.cards->tick(at(10, 0));
        ProactiveMail m = mail(QStringLiteral("d1"));
        m.subject = subject;
        m.snippet = QStringLiteral("See you Friday at 7pm at the usual place");
        m.labels = QSet<QString>(labels.begin(), labels.end());
        m.bulk = bulk;
        world.cards->noticeDatesAndFlights({m}, at(10, 0));
        QCOMPARE(world.queueIDs(), card ? QStringList{"date:d1"} : QStringList{});
        if (!card)
            return;
        const ProactiveCandidate queued = world.cards->queue().first();
        QCOMPARE(queued.source, QStringLiteral("Gmail"));
        QCOMPARE(queued.found->start, at(19, 0, 0, 4));
        QVERIFY(!queued.found->allDay);
        QCOMPARE(queued.expires, at(22, 0));

        // Its button opens an event draft of an hour from the mail's time.
        QString title;
        QDateTime start;
        QDateTime end;
        world.cards->composeEvent = [&](const QString &t, const QDateTime &s, const QDateTime &e, const QString &) {
            title = t;
            start = s;
            end = e;
        };
        world.notchFree = true;
        world.cards->tick(at(10, 0, 1));
        QCOMPARE(world.cards->current()->id, QStringLiteral("date:d1"));
        world.cards->performAction();
        QCOMPARE(title, subject);
        QCOMPARE(start, at(19, 0, 0, 4));
        QCOMPARE(end, at(20, 0, 0, 4));
    }

    void dateCardsAndFlightsHaveTheirOwnSwitches()
    {
        World world(at(10, 0), false);
        world.onlyMail();
        world.gmail = ManagedIntegrations::Account{QStringLiteral("gm"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        world.notchFree = false;
        world.w.defaults.setBool(ProactivePreference::emailDates, false);
        world.cards->tick(at(10, 0));
        ProactiveMail dinner = mail(QStringLiteral("d1"));
        dinner.subject = QStringLiteral("Dinner");
        dinner.snippet = QStringLiteral("Friday at 7pm");
        ProactiveMail booking = mail(QStringLiteral("b1"));
        booking.subject = QStringLiteral("Flight confirmation");
        world.cards->noticeDatesAndFlights({dinner, booking}, at(10, 0));
        QVERIFY(world.cards->queue().isEmpty());
        QCOMPARE(world.cards->flightState().read, QStringList{"b1"});

        world.w.defaults.setBool(ProactivePreference::emailDates, true);
        world.w.defaults.setBool(ProactivePreference::flights, false);
        booking.id = QStringLiteral("b2");
        world.cards->noticeDatesAndFlights({dinner, booking}, at(10, 0));
        QCOMPARE(world.queueIDs(), QStringList{"date:d1"});
        QCOMPARE(world.cards->flightState().read, QStringList{"b1"});
    }
};

QTEST_GUILESS_MAIN(ProactiveCoordinatorTest)
#include "ProactiveCoordinatorTest.moc"
