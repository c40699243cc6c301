// The mail cards alone: what an inbox scan offers and keeps over a scripted
// Gmail, that a scan of another engine epoch offers nothing, the day's mail
// cap, and the day's one nudge of a thread waiting for a reply.
#include "ManualClock.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/ProactiveMailCards.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest>

using namespace Tessaline;
using Testing::ManualClock;

namespace {

const QString storageKey = QStringLiteral("Tessaline.proactive.sync.test");
// Monday 2 March 2026, 10:00 UTC.
const QDateTime ten(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());

QJsonObject header(const QString &name, const QString &value)
{
    return {{"name", name}, {"value", value}};
}

// A Gmail answering every read a second later on the clock: the inbox with
// the history position that added each mail, and sent threads.
struct ScriptedGmail
{
    ManualClock *clock = nullptr;
    int history = 100;
    QList<std::pair<int, QJsonObject>> inbox;
    QList<QJsonObject> sent;
    std::unique_ptr<QObject> lifetime = std::make_unique<QObject>();

    void deliver(const QString &id, const QString &from, const QString &subject, const QDateTime &received)
    {
        ++history;
        inbox.append({history, QJsonObject{{"id", id},
                                           {"threadId", "t" + id},
                                           {"labelIds", QJsonArray{"INBOX"}},
                                           {"internalDate", QString::number(received.toMSecsSinceEpoch())},
                                           {"payload", QJsonObject{{"headers", QJsonArray{header("From", from),
                                                                                          header("Subject", subject)}}}}}});
    }
    void send(const QString &thread, const QString &to, const QString &subject, const QDateTime &at)
    {
        const QJsonObject message{{"id", thread + "m"},
                                  {"internalDate", QString::number(at.toMSecsSinceEpoch())},
                                  {"labelIds", QJsonArray{"SENT"}},
                                  {"payload", QJsonObject{{"headers", QJsonArray{header("To", to), header("Subject", subject)}}}}};
        sent.append(QJsonObject{{"id", thread}, {"messages", QJsonArray{message}}});
    }

    static QCoro::Task<std::expected<QByteArray, GoogleAPI::Failure>> answer(ScriptedGmail *self, HttpRequest request)
    {
        const QPointer<QObject> alive = self->lifetime.get();
        auto waiting = self->clock->sleep(std::chrono::seconds(1), alive.get());
        co_await waiting;
        if (!alive)
            co_return std::unexpected(GoogleAPI::Failure{QStringLiteral("ended"), false, 0});
        const QString path = request.url.path();
        const QUrlQuery query(request.url);
        const auto json = [](const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
        if (path.endsWith(QLatin1String("/profile")))
            co_return json({{"emailAddress", "Me@Example.com"}, {"historyId", QString::number(self->history)}});
        if (path.endsWith(QLatin1String("/history"))) {
            const int start = query.queryItemValue(QStringLiteral("startHistoryId")).toInt();
            QJsonArray records;
            for (const auto &[at, metadata] : std::as_const(self->inbox)) {
                if (at > start)
                    records.append(QJsonObject{
                        {"messagesAdded", QJsonArray{QJsonObject{{"message", QJsonObject{{"id", metadata.value("id")}}}}}}});
            }
            co_return json({{"history", records}, {"historyId", QString::number(self->history)}});
        }
        if (path.endsWith(QLatin1String("/messages"))) {
            QJsonArray refs;
            for (const QJsonObject &thread : std::as_const(self->sent))
                refs.append(QJsonObject{{"id", thread.value("id")}, {"threadId", thread.value("id")}});
            co_return json({{"messages", refs}});
        }
        if (const qsizetype at = path.indexOf(QLatin1String("/threads/")); at >= 0) {
            for (const QJsonObject &thread : std::as_const(self->sent)) {
                if (thread.value("id").toString() == path.mid(at + 9))
                    co_return json(thread);
            }
        }
        if (const qsizetype at = path.indexOf(QLatin1String("/messages/")); at >= 0) {
            for (const auto &[added, metadata] : std::as_const(self->inbox)) {
                if (metadata.value("id").toString() == path.mid(at + 10))
                    co_return json(metadata);
            }
        }
        co_return std::unexpected(GoogleAPI::Failure{QStringLiteral("not found"), false, 404});
    }
};

// The mail cards over real preferences, a queue and a scripted Gmail; the
// hooks write down the cards offered and the inbox line.
struct Inbox
{
    ManualClock clock{ten};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    ProactiveCardQueue queue{&defaults};
    ScriptedGmail gmail{.clock = &clock, .history = 100, .inbox = {}, .sent = {}};
    QUuid generation = QUuid::createUuid();
    std::optional<ProactiveCandidate> shown;
    QStringList offered;
    QString status;
    ProactiveMailCards mail{
        &clock, &defaults, queue, nullptr,
        {.switches = [] { return ProactiveMailCards::Switches{.email = true, .replyNudges = true}; },
         .calendar = [] { return CalendarDates(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()); },
         .dayKey = [](const QDateTime &date) { return date.toString(QStringLiteral("yyyy-M-d")); },
         .selectedAccount =
             [](const QString &) {
                 return std::optional(ManagedIntegrations::Account{QStringLiteral("ca_1"), QStringLiteral("ACTIVE"), QString()});
             },
         .googleAPI =
             [this](const QString &, const QString &, const QString &) {
                 GoogleAPI api;
                 api.baseURL = QUrl(QStringLiteral("https://www.googleapis.com"));
                 api.send = [this](HttpRequest request) { return ScriptedGmail::answer(&gmail, std::move(request)); };
                 return api;
             },
         .generation = [this] { return generation; },
         .shownCard = [this]() -> const std::optional<ProactiveCandidate> & { return shown; },
         .enqueue = [this](const ProactiveCandidate &card) { offered << card.id + " | " + card.title + " | " + card.detail; },
         .setStatus = [this](const QString &line) { status = line; },
         .refreshConnections = {}}};

    Inbox()
    {
        ProactivePreference::registerDefaults(defaults);
        queue.setStorageKey(storageKey);
        mail.reset(storageKey, false);
    }
    // One scan, run to its end.
    void scan()
    {
        mail.scan(clock.wallNow());
        while (mail.isScanning() && clock.timeUntilNextDue())
            clock.advance(*clock.timeUntilNextDue());
    }
    // Past the next scan's wait.
    void wait(qint64 seconds) { clock.advance(std::chrono::seconds(seconds)); }
};

ProactiveCandidate mailCardOf(const QStringList &ids)
{
    QList<ProactiveMail> mails;
    for (const QString &id : ids) {
        ProactiveMail mail;
        mail.id = id;
        mail.threadID = "t" + id;
        mails.append(mail);
    }
    return ProactiveMailCards::mailCard(mails, QStringLiteral("me@example.com"), ten);
}

} // namespace

class ProactiveMailScanTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first scan only notes where the inbox stands; the next offers one
    // card of the new mails, leaves out a mail the shown card holds, and a
    // mail handled meanwhile stays handled.
    void scanOffersNewMail()
    {
        Inbox inbox;
        inbox.gmail.deliver("m0", "Old Sender <old@example.com>", "Before the watch", ten.addSecs(-3600));
        inbox.scan();
        QCOMPARE(inbox.status, QStringLiteral("Ready \u00B7 existing mail ignored"));
        QCOMPARE(inbox.offered, QStringList());
        QCOMPARE(inbox.mail.checkpoint()->account, QStringLiteral("me@example.com"));
        QCOMPARE(inbox.mail.checkpoint()->historyID, QStringLiteral("101"));

        inbox.wait(40);
        inbox.gmail.deliver("m1", "Ada Lovelace <ada@example.com>", "Engine notes", inbox.clock.wallNow());
        inbox.gmail.deliver("m2", "Grace Hopper <grace@example.com>", "Compilers", inbox.clock.wallNow());
        inbox.gmail.deliver("m3", "Orla Quince <orla@example.com>", "Shown already", inbox.clock.wallNow());
        inbox.shown = mailCardOf({"m3"});
        inbox.scan();
        QCOMPARE(inbox.offered, QStringList{"mail:m1 | 2 new emails | Ada Lovelace: Engine notes"});
        QCOMPARE(inbox.status, QStringLiteral("Watching inbox \u00B7 checked ")
                                   + CalendarDates(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc())
                                         .shortTime(ten.addSecs(41)));
        QCOMPARE(inbox.mail.checkpoint()->historyID, QStringLiteral("104"));
        // What the scan found waits in the checkpoint, stored under the key.
        QCOMPARE(inbox.defaults.objectValue(storageKey), inbox.mail.checkpoint()->toJson());

        // A mail card that was shown has its mails handled; a new scan
        // offers only what came since.
        inbox.mail.acknowledge(mailCardOf({"m1", "m2"}));
        QCOMPARE(inbox.mail.checkpoint()->handledIDs, (QStringList{"m1", "m2"}));
        inbox.offered.clear();
        inbox.wait(200);
        inbox.gmail.deliver("m4", "Bo Quill <bo@example.com>", "Lunch?", inbox.clock.wallNow());
        inbox.scan();
        QCOMPARE(inbox.offered, QStringList{"mail:m4 | Bo Quill emailed | Lunch?"});
    }

    // The engine moved to another epoch while the scan read: it offers
    // nothing and leaves the checkpoint as it was.
    void scanOfAnotherEpoch()
    {
        Inbox inbox;
        inbox.scan();
        const ProactiveMailCheckpoint before = *inbox.mail.checkpoint();
        inbox.wait(40);
        inbox.gmail.deliver("m1", "Ada Lovelace <ada@example.com>", "Engine notes", inbox.clock.wallNow());
        inbox.mail.scan(inbox.clock.wallNow());
        QVERIFY(inbox.mail.isScanning());
        inbox.generation = QUuid::createUuid();
        inbox.wait(10);
        QCOMPARE(inbox.offered, QStringList());
        QCOMPARE(*inbox.mail.checkpoint(), before);
    }

    void mailCap_data()
    {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<int>("shownToday");
        QTest::addColumn<int>("shownYesterday");
        QTest::addColumn<bool>("admitted");

        QTest::newRow("cap 2, one shown") << qint64(2) << 1 << 0 << true;
        QTest::newRow("cap 2, two shown") << qint64(2) << 2 << 0 << false;
        QTest::newRow("cap 2, two shown yesterday") << qint64(2) << 0 << 2 << true;
        QTest::newRow("no cap: one a day") << qint64(0) << 1 << 0 << false;
        QTest::newRow("no cap, none shown") << qint64(0) << 0 << 0 << true;
    }
    // A mail card over the day's cap is refused and its mails count as
    // seen; a preview card always shows.
    void mailCap()
    {
        QFETCH(qint64, cap);
        QFETCH(int, shownToday);
        QFETCH(int, shownYesterday);
        QFETCH(bool, admitted);

        Inbox inbox;
        inbox.scan();
        inbox.defaults.setInteger(ProactivePreference::emailCap, cap);
        for (int i = 0; i < shownYesterday; ++i)
            inbox.mail.countShown(mailCardOf({"y" + QString::number(i)}), QStringLiteral("2026-3-1"));
        for (int i = 0; i < shownToday; ++i)
            inbox.mail.countShown(mailCardOf({"s" + QString::number(i)}), QStringLiteral("2026-3-2"));
        ProactiveCandidate preview = mailCardOf({"p1"});
        preview.preview = true;
        QVERIFY(inbox.mail.admits(preview, QStringLiteral("2026-3-2")));
        QCOMPARE(inbox.mail.admits(mailCardOf({"m1"}), QStringLiteral("2026-3-2")), admitted);
        QCOMPARE(inbox.mail.checkpoint()->handledIDs, admitted ? QStringList() : QStringList{"m1"});
        QCOMPARE(inbox.defaults.objectValue(storageKey), inbox.mail.checkpoint()->toJson());
    }

    // A thread the user sent four days ago without an answer is nudged once:
    // the reply scan waits 300 s after the start, the nudge is offered until
    // one shows, then no other that day.
    void oneNudgeADay()
    {
        Inbox inbox;
        inbox.gmail.send("ta", "Bo Quill <bo@example.com>", "Quarterly numbers", ten.addDays(-4));
        inbox.gmail.send("tb", "cy@example.com", "Venue", ten.addDays(-5));
        inbox.mail.offerReplies(ten, ten.addSecs(-200));
        QVERIFY(!inbox.clock.timeUntilNextDue());

        const QDateTime startedAt = ten.addSecs(-600);
        inbox.mail.offerReplies(ten, startedAt);
        inbox.wait(5);
        QCOMPARE(inbox.mail.awaiting().size(), 2);
        QCOMPARE(inbox.mail.replyState().lastScan, ten);
        inbox.mail.offerReplies(inbox.clock.wallNow(), startedAt);
        QCOMPARE(inbox.offered, QStringList{"nudge:ta | No reply from Bo Quill yet | Quarterly numbers \u00B7 sent 4 days ago"});

        inbox.mail.countShown(ProactiveMailCards::nudgeCard(inbox.mail.awaiting().first(), inbox.clock.wallNow()),
                              QStringLiteral("2026-3-2"));
        QCOMPARE(inbox.mail.replyState().nudged, QStringList{"ta"});
        QCOMPARE(inbox.mail.replyState().lastNudgeDay, QStringLiteral("2026-3-2"));
        QCOMPARE(inbox.mail.awaiting().size(), 1);
        inbox.offered.clear();
        inbox.mail.offerReplies(inbox.clock.wallNow(), startedAt);
        QCOMPARE(inbox.offered, QStringList());
        // The next day the other thread's turn comes (no new scan for three hours).
        inbox.wait(86400);
        inbox.mail.offerReplies(inbox.clock.wallNow(), startedAt);
        QCOMPARE(inbox.offered, QStringList{"nudge:tb | No reply from cy@example.com yet | Venue \u00B7 sent 6 days ago"});
    }
};

QTEST_GUILESS_MAIN(ProactiveMailScanTest)
#include "ProactiveMailScanTest.moc"
