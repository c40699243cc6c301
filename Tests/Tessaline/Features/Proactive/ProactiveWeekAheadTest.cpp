// The week-ahead brief: its selection rules and wording (pure), and its
// build on the card engine on a manual clock, over a real calendar folder
// and a scripted Gmail and Google Calendar behind the read proxy: the steps
// for each set of sources, the pacing, failed sources, a closed card that
// comes back, the preview and opening a listed mail.
#include "BackendWorld.h"
#include "RecordingAnalyticsSink.h"

#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/Model/WeekAhead.h"
#include "Tessaline/Features/Proactive/ProactiveCardStyle.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;
using Kind = WeekAheadStep::Kind;
using State = WeekAheadStep::State;

namespace {

const QTimeZone utc = QTimeZone::utc();

// Monday 2 March 2026.
QDateTime at(int hour, int minute = 0, int days = 0)
{
    return QDateTime(QDate(2026, 3, 2).addDays(days), QTime(hour, minute), utc);
}

QByteArray stamp(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

ProactiveEvent occurrence(const QString &id, const QDateTime &start, const QDateTime &end, bool allDay = false)
{
    ProactiveEvent e;
    e.id = id;
    e.source = QStringLiteral("Calendar");
    e.title = id;
    e.start = start;
    e.end = end;
    e.allDay = allDay;
    return e;
}

ProactiveMail mail(const QString &id, const QString &sender, const QString &subject, const QDateTime &received,
                   QSet<QString> labels = {QStringLiteral("UNREAD")}, bool bulk = false, const QString &snippet = {})
{
    ProactiveMail m;
    m.id = id;
    m.threadID = QStringLiteral("t") + id;
    m.sender = sender;
    m.subject = subject;
    m.received = received;
    m.labels = std::move(labels);
    m.bulk = bulk;
    m.snippet = snippet;
    return m;
}

QStringList ids(const QList<ProactiveMail> &mails)
{
    QStringList out;
    for (const ProactiveMail &m : mails)
        out << m.id;
    return out;
}

QString stepsText(const QList<WeekAheadStep> &steps)
{
    QStringList parts;
    for (const WeekAheadStep &step : steps)
        parts << step.id() + QLatin1Char('=')
                     + (step.state == State::waiting ? "waiting" : step.state == State::working ? "working" : "done");
    return parts.join(QLatin1Char(' '));
}

// Gmail and Google Calendar behind the read proxy, each reply a little
// later on the manual clock.
struct ScriptedGoogle
{
    Clock *clock = nullptr;
    Duration delay = 300ms;
    QList<QJsonObject> inbox;
    QSet<QString> sentTo;
    QStringList searched;
    QJsonArray events;
    bool inboxFails = false;
    bool calendarFails = false;
    QStringList features;

    static QCoro::Task<std::expected<QByteArray, GoogleAPI::Failure>> answer(ScriptedGoogle *self, HttpRequest request)
    {
        auto waiting = self->clock->sleep(self->delay);
        co_await waiting;
        const QString path = request.url.path();
        const QString q = QUrlQuery(request.url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        const GoogleAPI::Failure failure{QStringLiteral("unavailable"), false, 503};
        if (path.contains(QLatin1String("/calendar/"))) {
            if (self->calendarFails)
                co_return std::unexpected(failure);
            if (path.endsWith(QLatin1String("calendarList")))
                co_return QJsonDocument(QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "me@example.com"}, {"primary", true}}}}})
                    .toJson(QJsonDocument::Compact);
            co_return QJsonDocument(QJsonObject{{"items", self->events}}).toJson(QJsonDocument::Compact);
        }
        if (path.endsWith(QLatin1String("/messages"))) {
            if (q.startsWith(QLatin1String("in:sent to:"))) {
                const QString address = q.mid(11);
                self->searched << address;
                QJsonArray found;
                if (self->sentTo.contains(address))
                    found.append(QJsonObject{{"id", "s1"}, {"threadId", "s1"}});
                co_return QJsonDocument(QJsonObject{{"messages", found}}).toJson(QJsonDocument::Compact);
            }
            if (self->inboxFails)
                co_return std::unexpected(failure);
            QJsonArray refs;
            for (const QJsonObject &m : std::as_const(self->inbox))
                refs.append(QJsonObject{{"id", m.value("id")}, {"threadId", m.value("threadId")}});
            co_return QJsonDocument(QJsonObject{{"messages", refs}}).toJson(QJsonDocument::Compact);
        }
        for (const QJsonObject &m : std::as_const(self->inbox)) {
            if (path.endsWith(QLatin1Char('/') + m.value("id").toString()))
                co_return QJsonDocument(m).toJson(QJsonDocument::Compact);
        }
        co_return std::unexpected(GoogleAPI::Failure{QStringLiteral("not found"), false, 404});
    }

    void deliver(const QString &id, const QString &from, const QString &subject, const QDateTime &received)
    {
        inbox.append(QJsonObject{{"id", id},
                                 {"threadId", "t" + id},
                                 {"labelIds", QJsonArray{"INBOX", "UNREAD"}},
                                 {"internalDate", QString::number(received.toMSecsSinceEpoch())},
                                 {"snippet", ""},
                                 {"payload", QJsonObject{{"headers", QJsonArray{QJsonObject{{"name", "From"}, {"value", from}},
                                                                               QJsonObject{{"name", "Subject"}, {"value", subject}}}}}}});
    }
};

struct World
{
    BackendWorld w;
    RecordingAnalyticsSink *sink = new RecordingAnalyticsSink;
    std::shared_ptr<RecordingAnalyticsSink::Log> log = sink->log;
    ProductAnalytics analytics{w.defaults, w.clock, ProductAnalytics::Services{}, std::unique_ptr<AnalyticsSink>(sink)};
    QTemporaryDir folder;
    std::shared_ptr<Platform::IcsCalendarStore> store;
    ScriptedGoogle google;
    std::optional<ManagedIntegrations::Account> gmail;
    std::optional<ManagedIntegrations::Account> googleCalendar;
    std::unique_ptr<ProactiveCoordinator> cards;
    bool available = true;
    bool notchFree = true;
    int opens = 0;
    int chimes = 0;
    QList<QUrl> openedURLs;
    // Every change of the steps or the brief, with its virtual time.
    QList<std::pair<Duration, QString>> changes;

    explicit World(bool localCalendar)
    {
        w.clock.setWallNow(at(9));
        google.clock = &w.clock;
        w.defaults.setBool(Platform::IcsCalendarStore::accessGrantedKey, localCalendar);
        store = std::make_shared<Platform::IcsCalendarStore>(folder.path(), w.defaults, w.clock);
        ProactiveCoordinator::Services services;
        services.clock = &w.clock;
        services.defaults = &w.defaults;
        services.analytics = &analytics;
        services.calendarStore = store;
        services.calendar = [] { return CalendarDates(QLocale(QStringLiteral("en_US")), utc); };
        services.selectedAccount = [this](const QString &toolkit) -> std::optional<ManagedIntegrations::Account> {
            return toolkit == QLatin1String("gmail") ? gmail
                   : toolkit == QLatin1String("googlecalendar") ? googleCalendar
                                                                : std::nullopt;
        };
        services.googleAPI = [this](const QString &toolkit, const QString &, const QString &feature) {
            google.features << toolkit + QLatin1Char(':') + feature;
            GoogleAPI api;
            api.baseURL = QUrl(QStringLiteral("https://www.googleapis.com"));
            api.send = [this](HttpRequest request) { return ScriptedGoogle::answer(&google, std::move(request)); };
            return api;
        };
        cards = std::make_unique<ProactiveCoordinator>(std::move(services), nullptr);
        cards->isAvailable = [this] { return available; };
        cards->canPresent = [this] { return notchFree; };
        cards->open = [this] { ++opens; };
        cards->playPromptSound = [this] { ++chimes; };
        cards->openURL = [this](const QUrl &url) {
            openedURLs << url;
            return true;
        };
        QObject::connect(cards.get(), &ProactiveCoordinator::weekAheadChanged, cards.get(), [this] {
            changes.append({w.clock.continuousNow(), stepsText(cards->weekAheadSteps())
                                                         + (cards->weekAheadBrief() ? " brief" : "")});
        });
    }

    void writeCalendar()
    {
        QSaveFile file(folder.filePath(QStringLiteral("work.ics")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray text("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n");
        const auto add = [&text](const QByteArray &uid, const QDateTime &from, const QDateTime &to) {
            text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260301T000000Z\r\nDTSTART:" + stamp(from)
                    + "\r\nDTEND:" + stamp(to) + "\r\nSUMMARY:" + uid + "\r\nEND:VEVENT\r\n";
        };
        add("past", at(7), at(8));
        add("review", at(10), at(11));
        add("sync", at(10, 30), at(11, 30));
        add("planning", at(14, 0, 2), at(15, 0, 2));
        add("offsite", at(9, 0, 8), at(10, 0, 8));
        file.write(text + "END:VCALENDAR\r\n");
        QVERIFY(file.commit());
    }

    // The card events reported (the analytics schema passes on only the
    // values it knows, so each is counted, not read).
    qsizetype reports() const
    {
        return std::ranges::count_if(log->tracked(), [](const auto &call) { return call.text == QLatin1String("Proactive Prompt"); });
    }

    void runUntilBrief()
    {
        for (int i = 0; i < 200 && !cards->weekAheadBrief(); ++i)
            w.clock.advance(100ms);
    }
};

} // namespace

class ProactiveWeekAheadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // MARK: Selection

    void upcoming()
    {
        const QDateTime now = at(12);
        const QList<ProactiveEvent> events{occurrence("later", at(15), at(16)),
                                           occurrence("allDay", at(0), at(0, 0, 1), true),
                                           occurrence("under way", at(11), at(12, 10)),
                                           occurrence("ended now", at(11), at(12)),
                                           occurrence("same start a", at(15), at(15, 30)),
                                           occurrence("ended", at(8), at(9))};
        QStringList titles;
        for (const ProactiveEvent &e : WeekAhead::upcoming(events, now))
            titles << e.title;
        QCOMPARE(titles, (QStringList{"under way", "later", "same start a"}));
    }

    void candidates_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("kept");
        const QStringList unread{"UNREAD"};
        QTest::newRow("a person") << "Ann Lee <ann@example.com>" << unread << true;
        QTest::newRow("noise label") << "Ann Lee <ann@example.com>" << QStringList{"UNREAD", "CATEGORY_SOCIAL"} << false;
        QTest::newRow("automated fragment") << "Shop <no-reply@shop.example>" << unread << false;
        QTest::newRow("notifications@") << "Ann <notifications@example.com>" << unread << false;
        QTest::newRow("news local part") << "Ann <news@example.com>" << unread << false;
        QTest::newRow("dot billing") << "Ann <a.billing@example.com>" << unread << false;
        QTest::newRow("billing and more letters") << "Ann <billingsley@example.com>" << unread << true;
        QTest::newRow("team in the name") << "Design Team <ann@example.com>" << unread << false;
        QTest::newRow("no name, team address") << "team@example.com" << unread << false;
        QTest::newRow("only inbox") << "Ann Lee <ann@example.com>" << QStringList{"INBOX"} << false;
        QTest::newRow("important alone") << "Ann Lee <ann@example.com>" << QStringList{"IMPORTANT"} << true;
        QTest::newRow("no labels") << "Ann Lee <ann@example.com>" << QStringList{} << false;
    }
    void candidates()
    {
        QFETCH(QString, sender);
        QFETCH(QStringList, labels);
        QFETCH(bool, kept);
        const QList<ProactiveMail> found =
            WeekAhead::candidates({mail("m", sender, "Hello", at(9), QSet<QString>(labels.begin(), labels.end()))});
        QCOMPARE(found.size(), kept ? 1 : 0);
    }

    void oneMailPerSenderNewestFirst()
    {
        const QList<ProactiveMail> found = WeekAhead::candidates(
            {mail("old", "Ann <ann@example.com>", "a", at(8)), mail("new", "Ann <ANN@example.com>", "b", at(10)),
             mail("mid", "Ann <ann@example.com>", "c", at(9)), mail("bob", "Bob <bob@example.com>", "d", at(9, 30))});
        QCOMPARE(ids(found), (QStringList{"new", "bob"}));
    }

    void worthAnswering_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<bool>("kept");
        QTest::newRow("known, no question") << "Notes" << "" << true << false << true;
        QTest::newRow("known but bulk") << "Can you help?" << "" << true << true << false;
        QTest::newRow("unknown, question mark") << "Lunch" << "free on Friday?" << false << false << true;
        QTest::newRow("unknown, asking phrase") << "Draft" << "please review the draft" << false << false << true;
        QTest::newRow("unknown, no question") << "Notes" << "from today" << false << false << false;
        QTest::newRow("unknown, invoice ready") << "Your invoice is ready" << "can you pay?" << false << false << false;
        QTest::newRow("unknown, password reset") << "Password reset" << "reply?" << false << false << false;
        QTest::newRow("unknown bulk") << "Question?" << "" << false << true << false;
    }
    void worthAnswering()
    {
        QFETCH(QString, subject);
        QFETCH(QString, snippet);
        QFETCH(bool, known);
        QFETCH(bool, bulk);
        QFETCH(bool, kept);
        const ProactiveMail m = mail("m", "Ann <ann@example.com>", subject, at(9), {"UNREAD"}, bulk, snippet);
        const QSet<QString> contacts = known ? QSet<QString>{"ann@example.com"} : QSet<QString>{};
        QCOMPARE(WeekAhead::worthAnswering({m}, contacts, 3).size(), kept ? 1 : 0);
    }

    void knownSendersComeFirst()
    {
        const QList<ProactiveMail> mails{mail("u1", "U1 <u1@example.com>", "Free?", at(9)),
                                         mail("k1", "K1 <k1@example.com>", "Notes", at(8)),
                                         mail("u2", "U2 <u2@example.com>", "Free?", at(11)),
                                         mail("k2", "K2 <k2@example.com>", "Notes", at(10)),
                                         mail("u3", "U3 <u3@example.com>", "Free?", at(7))};
        const QSet<QString> known{"k1@example.com", "k2@example.com"};
        QCOMPARE(ids(WeekAhead::worthAnswering(mails, known, 3)), (QStringList{"k2", "k1", "u2"}));
        QVERIFY(WeekAhead::worthAnswering(mails, known, 0).isEmpty());
        QVERIFY(WeekAhead::worthAnswering({}, known, 3).isEmpty());
    }

    void summaryAndPages_data()
    {
        QTest::addColumn<int>("meetings");
        QTest::addColumn<int>("overlaps");
        QTest::addColumn<int>("mails");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QStringList>("pages");
        QTest::newRow("both") << 6 << 1 << 2 << false << "6 meetings this week, 1 overlap \u00B7 2 emails worth a reply"
                              << QStringList{"meetings", "mail"};
        QTest::newRow("one meeting") << 1 << 0 << 0 << false << "1 meeting this week" << QStringList{"meetings"};
        QTest::newRow("overlaps") << 3 << 2 << 0 << false << "3 meetings this week, 2 overlaps" << QStringList{"meetings"};
        QTest::newRow("one mail") << 0 << 0 << 1 << false << "1 email worth a reply" << QStringList{"mail"};
        QTest::newRow("overlaps without meetings") << 0 << 2 << 0 << false << "A clear week. Nothing needs you right now."
                                                   << QStringList{};
        QTest::newRow("failed") << 4 << 1 << 1 << true
                                << "Couldn't reach your accounts just now. Cards will still show up as things happen."
                                << QStringList{};
    }
    void summaryAndPages()
    {
        QFETCH(int, meetings);
        QFETCH(int, overlaps);
        QFETCH(int, mails);
        QFETCH(bool, failed);
        QFETCH(QString, sentence);
        QFETCH(QStringList, pages);
        WeekAheadBrief brief;
        brief.meetingCount = meetings;
        brief.overlaps = overlaps;
        for (int i = 0; i < std::min(meetings, 4); ++i)
            brief.events << occurrence(QString::number(i), at(10 + i), at(11 + i));
        for (int i = 0; i < mails; ++i)
            brief.mails << mail(QString::number(i), "Ann <ann@example.com>", "Hi?", at(9));
        brief.failed = failed;
        QCOMPARE(WeekAhead::summary(brief), sentence);
        QStringList names;
        for (const WeekAheadPage page : WeekAheadLayout::pages(brief))
            names << (page == WeekAheadPage::meetings ? "meetings" : "mail");
        QCOMPARE(names, pages);
    }

    void dayLabel_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("label");
        QTest::newRow("late tonight") << "en_US" << at(23, 59) << "Today";
        QTest::newRow("just after midnight") << "en_US" << at(0, 1, 1) << "Tomorrow";
        // The abbreviated weekday and the day, as the locale arranges them;
        // in English the weekday comes first.
        QTest::newRow("two days ahead, American English") << "en_US" << at(9, 0, 2) << "Wed 4";
        QTest::newRow("two days ahead, British English") << "en_GB" << at(9, 0, 2) << "Wed 4";
        QTest::newRow("two days ahead, the C locale") << "C" << at(9, 0, 2) << "Wed 4";
        QTest::newRow("two days ahead, German") << "de_DE" << at(9, 0, 2) << "Mi., 4.";
        QTest::newRow("two days ahead, Japanese") << "ja_JP" << at(9, 0, 2) << "4日(水)";
    }
    void dayLabel()
    {
        QFETCH(QString, locale);
        QFETCH(QDateTime, date);
        QFETCH(QString, label);
        QCOMPARE(WeekAhead::dayLabel(date, at(9), CalendarDates(QLocale(locale), utc)), label);
    }

    // MARK: The build

    void stepsForEachSetOfSources_data()
    {
        QTest::addColumn<bool>("localCalendar");
        QTest::addColumn<bool>("googleCalendar");
        QTest::addColumn<bool>("gmail");
        QTest::addColumn<QString>("steps");
        QTest::newRow("gmail only") << false << false << true << "inbox=waiting brief=waiting";
        QTest::newRow("local calendar only") << true << false << false << "schedule=waiting brief=waiting";
        QTest::newRow("google calendar and gmail") << false << true << true
                                                   << "schedule=waiting inbox=waiting brief=waiting";
        QTest::newRow("no source") << false << false << false << "";
    }
    void stepsForEachSetOfSources()
    {
        QFETCH(bool, localCalendar);
        QFETCH(bool, googleCalendar);
        QFETCH(bool, gmail);
        QFETCH(QString, steps);
        World world(localCalendar);
        if (googleCalendar)
            world.googleCalendar = ManagedIntegrations::Account{"cal-1", "ACTIVE", "me@example.com"};
        if (gmail)
            world.gmail = ManagedIntegrations::Account{"mail-1", "ACTIVE", "me@example.com"};
        QCOMPARE(world.cards->hasWeekAheadSources(), !steps.isEmpty());
        world.cards->presentWeekAhead();
        QCOMPARE(world.changes.isEmpty() ? QString() : world.changes.first().second, steps);
        QCOMPARE(world.w.defaults.boolValue(ProactiveCoordinator::weekAheadOfferedKey), !steps.isEmpty());
        QCOMPARE(world.cards->cardKind(), steps.isEmpty() ? QString() : QStringLiteral("weekAhead"));
        if (steps.isEmpty())
            return;
        QCOMPARE(world.cards->current()->title, QStringLiteral("Your week ahead"));
        QCOMPARE(world.chimes, 1);
        world.runUntilBrief();
        QVERIFY(world.cards->weekAheadBrief());
        for (const QString &feature : std::as_const(world.google.features))
            QVERIFY2(feature.endsWith(QLatin1String(":week_ahead")), qPrintable(feature));
        QCOMPARE(world.reports(), 2);
    }

    // Each step works at least 1.1 s; the brief comes 0.45 s after the last.
    void theBuildIsPacedAndReadsBothSources()
    {
        World world(true);
        world.writeCalendar();
        world.gmail = ManagedIntegrations::Account{"mail-1", "ACTIVE", "me@example.com"};
        world.google.deliver("a", "Ann Lee <ann@example.com>", "Notes from Friday", at(8));
        world.google.deliver("b", "Bob <bob@example.com>", "Lunch on Thursday?", at(8, 30));
        world.google.deliver("c", "Eve <in:trash@example.com>", "Free?", at(7));
        world.google.deliver("d", "Shop <orders@shop.example>", "Can you rate us?", at(8, 45));
        world.google.sentTo = {"ann@example.com"};
        const Duration start = world.w.clock.continuousNow();
        world.cards->presentWeekAhead();
        // Asked again while it builds: nothing.
        world.cards->presentWeekAhead();
        world.runUntilBrief();
        // When each step turned working and done, and when the brief came.
        QMap<QString, qint64> times;
        QString before;
        for (const auto &[when, text] : std::as_const(world.changes)) {
            const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - start).count();
            for (const QString &part : text.split(QLatin1Char(' ')))
                if (!before.split(QLatin1Char(' ')).contains(part))
                    times.insert(part, ms);
            before = text;
        }
        QCOMPARE(times.value("schedule=working"), 0);
        for (const QString &step : {QStringLiteral("schedule"), QStringLiteral("inbox"), QStringLiteral("brief")})
            QVERIFY2(times.value(step + "=done") - times.value(step + "=working") >= 1100, qPrintable(step));
        QVERIFY(times.value("inbox=working") >= times.value("schedule=done"));
        QVERIFY(times.value("brief=working") >= times.value("inbox=done"));
        QCOMPARE(times.value("brief") - times.value("brief=done"), 450);
        QVERIFY(times.value("brief") >= 3750);
        const WeekAheadBrief brief = *world.cards->weekAheadBrief();
        QVERIFY(!brief.failed);
        // "past" ended; the offsite lies beyond the seven days.
        QCOMPARE(brief.meetingCount, 3);
        QCOMPARE(brief.overlaps, 1);
        QCOMPARE(brief.events.first().title, QStringLiteral("review"));
        // Ann is a known contact; Bob asks; Eve's address is no whole address
        // and is not searched; the shop is automated.
        QCOMPARE(ids(brief.mails), (QStringList{"a", "b", "c"}));
        QCOMPARE(QSet<QString>(world.google.searched.begin(), world.google.searched.end()),
                 (QSet<QString>{"ann@example.com", "bob@example.com"}));
        // A published brief: no second build.
        world.cards->presentWeekAhead();
        QVERIFY(!world.cards->isBuildingWeekAhead());
        QCOMPARE(world.reports(), 2);
    }

    void failedSources_data()
    {
        QTest::addColumn<bool>("calendarFails");
        QTest::addColumn<bool>("inboxFails");
        QTest::addColumn<bool>("failed");
        QTest::newRow("calendar fails") << true << false << false;
        QTest::newRow("inbox fails") << false << true << false;
        QTest::newRow("both fail") << true << true << true;
    }
    void failedSources()
    {
        QFETCH(bool, calendarFails);
        QFETCH(bool, inboxFails);
        QFETCH(bool, failed);
        World world(false);
        world.googleCalendar = ManagedIntegrations::Account{"cal-1", "ACTIVE", "me@example.com"};
        world.gmail = ManagedIntegrations::Account{"mail-1", "ACTIVE", "me@example.com"};
        world.google.events.append(QJsonObject{{"id", "standup"},
                                               {"summary", "Standup"},
                                               {"start", QJsonObject{{"dateTime", at(10).toString(Qt::ISODate)}}},
                                               {"end", QJsonObject{{"dateTime", at(10, 15).toString(Qt::ISODate)}}}});
        world.google.deliver("a", "Ann Lee <ann@example.com>", "Free on Friday?", at(8));
        world.google.calendarFails = calendarFails;
        world.google.inboxFails = inboxFails;
        world.cards->presentWeekAhead();
        world.runUntilBrief();
        const WeekAheadBrief brief = *world.cards->weekAheadBrief();
        QCOMPARE(brief.failed, failed);
        QCOMPARE(brief.meetingCount, calendarFails ? 0 : 1);
        QCOMPARE(brief.mails.size(), inboxFails ? 0 : 1);
        QCOMPARE(world.cards->weekAheadBriefMap().value("emptyTitle").toString(),
                 failed ? QStringLiteral("Couldn't reach your accounts") : QStringLiteral("Nothing needs you this week"));
    }

    // Closed while it builds, the card comes back with its brief at the
    // first check that finds the notch free.
    void aClosedCardComesBackWhenTheBriefIsDone()
    {
        World world(false);
        world.gmail = ManagedIntegrations::Account{"mail-1", "ACTIVE", "me@example.com"};
        world.cards->presentWeekAhead();
        world.cards->closePresentation();
        QVERIFY(!world.cards->hasCard());
        ProactiveCandidate other;
        other.id = QStringLiteral("other");
        other.kind = ProactiveKind::recap;
        other.title = QStringLiteral("Other");
        other.expires = at(23);
        world.cards->present(other);
        world.runUntilBrief();
        QCOMPARE(world.cards->current()->id, QStringLiteral("other"));
        world.w.clock.advance(3s);
        QCOMPARE(world.cards->current()->id, QStringLiteral("other"));
        world.cards->dismiss(false);
        const int chimes = world.chimes;
        world.w.clock.advance(3s);
        QCOMPARE(world.cards->cardKind(), QStringLiteral("weekAhead"));
        QCOMPARE(world.chimes, chimes + 1);
        // Closed once done, the brief and its steps go.
        world.cards->closePresentation();
        QVERIFY(!world.cards->weekAheadBrief());
        QVERIFY(world.cards->weekAheadSteps().isEmpty());
    }

    void thePreviewShowsSamples()
    {
        World world(false);
        world.cards->preview(ProactiveKind::weekAhead);
        QCOMPARE(stepsText(world.cards->weekAheadSteps()), QStringLiteral("schedule=working inbox=waiting brief=waiting"));
        world.w.clock.advance(3300ms);
        QVERIFY(!world.cards->weekAheadBrief());
        world.w.clock.advance(450ms);
        const WeekAheadBrief brief = *world.cards->weekAheadBrief();
        QCOMPARE(brief.meetingCount, 6);
        QCOMPARE(brief.overlaps, 1);
        QCOMPARE(brief.events.size(), 4);
        QCOMPARE(ProactiveEvent::overlaps(brief.events).size(), 1);
        QCOMPARE(brief.mails.size(), 2);
        QCOMPARE(brief.mails.first().subject, QStringLiteral("Can we move Thursday's review?"));
        QVERIFY(!world.cards->isBuildingWeekAhead());
        // A sample mail has no thread to open.
        world.cards->openWeekAheadMail(brief.mails.first().id);
        QVERIFY(world.openedURLs.isEmpty());
        const QVariantList events = world.cards->weekAheadBriefMap().value("events").toList();
        QCOMPARE(events.first().toMap().value("time").toString(), QStringLiteral("Tomorrow 10:00 AM"));
        QVERIFY(events.at(0).toMap().value("overlaps").toBool());
        QVERIFY(!events.at(2).toMap().value("overlaps").toBool());
    }

    void openingAListedMail()
    {
        World world(false);
        world.gmail = ManagedIntegrations::Account{"mail-1", "ACTIVE", "me@example.com"};
        world.google.deliver("a1", "Ann Lee <ann@example.com>", "Free on Friday?", at(8));
        world.cards->presentWeekAhead();
        world.runUntilBrief();
        world.cards->openWeekAheadMail(QStringLiteral("a1"));
        QCOMPARE(world.openedURLs.size(), 1);
        QVERIFY2(world.openedURLs.first().toString().contains(QLatin1String("authuser=me@example.com")),
                 qPrintable(world.openedURLs.first().toString()));
        QVERIFY(world.openedURLs.first().toString().endsWith(QLatin1String("ta1")));
        QCOMPARE(world.cards->cardKind(), QStringLiteral("weekAhead"));
        QCOMPARE(world.reports(), 3);
    }

    // How each part of the card comes and goes: moved (points down, or
    // widths across), blurred and scaled at its hidden end; only a fade
    // under reduce motion.
    void transitions_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("entering");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<QList<double>>("motion");
        using M = QList<double>;
        QTest::newRow("steps in") << "steps" << true << true << false << M{6, 0, 0, 1};
        QTest::newRow("steps out") << "steps" << false << true << false << M{0, 0, 10, 0.97};
        QTest::newRow("brief in") << "ready" << true << true << false << M{10, 0, 12, 0.96};
        QTest::newRow("brief out") << "ready" << false << true << false << M{0, 0, 8, 1};
        QTest::newRow("title in") << "title" << true << true << false << M{8, 0, 6, 1};
        QTest::newRow("title out") << "title" << false << true << false << M{-8, 0, 6, 1};
        QTest::newRow("next page in") << "page" << true << true << false << M{0, 1, 6, 1};
        QTest::newRow("next page out") << "page" << false << true << false << M{0, -1, 6, 1};
        QTest::newRow("earlier page in") << "page" << true << false << false << M{0, -1, 6, 1};
        QTest::newRow("earlier page out") << "page" << false << false << false << M{0, 1, 6, 1};
        QTest::newRow("brief in, reduced") << "ready" << true << true << true << M{0, 0, 0, 1};
        QTest::newRow("page out, reduced") << "page" << false << true << true << M{0, 0, 0, 1};
    }

    void transitions()
    {
        QFETCH(QString, part);
        QFETCH(bool, entering);
        QFETCH(bool, forward);
        QFETCH(bool, reduced);
        QFETCH(QList<double>, motion);
        const WeekAheadMotion m = WeekAheadStyle::transition(part, entering, forward, reduced);
        QCOMPARE((QList<double>{m.offset, m.across, m.blur, m.scale}), motion);
    }

    // What moves under the pointer and the press, and what
    // reduce motion keeps of them.
    void pointerAndPress_data()
    {
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<QList<double>>("row");
        QTest::addColumn<double>("pill");
        using M = QList<double>;
        // Row: shift, highlight, scale, opacity.
        QTest::newRow("at rest") << false << false << false << M{0, 0, 1, 1} << 1.0;
        QTest::newRow("hovered") << false << true << false << M{3, 0.07, 1, 1} << 1.04;
        QTest::newRow("pressed") << true << true << false << M{3, 0.07, 0.98, 0.8} << 0.94;
        QTest::newRow("hovered, reduced") << false << true << true << M{0, 0.07, 1, 1} << 1.0;
        QTest::newRow("pressed, reduced") << true << true << true << M{0, 0.07, 1, 0.8} << 1.0;
    }

    void pointerAndPress()
    {
        QFETCH(bool, pressed);
        QFETCH(bool, hovered);
        QFETCH(bool, reduced);
        QFETCH(QList<double>, row);
        QFETCH(double, pill);
        QCOMPARE((QList<double>{WeekAheadStyle::rowShift(hovered, reduced), WeekAheadStyle::rowHighlight(hovered, true),
                                WeekAheadStyle::rowScale(pressed, reduced), WeekAheadStyle::rowOpacity(pressed)}),
                 row);
        QCOMPARE(WeekAheadStyle::pillScale(pressed, hovered, reduced), pill);
    }

    // The page dots: 6 wide, the current one 16, 6 apart; the steps, rows
    // and pill arrive one after another.
    void dotsAndDelays()
    {
        QCOMPARE(WeekAheadStyle::dotX(0, 0), 0.0);
        QCOMPARE(WeekAheadStyle::dotX(1, 0), 22.0);
        QCOMPARE(WeekAheadStyle::dotX(1, 1), 12.0);
        QCOMPARE(WeekAheadStyle::dotWidth(1, 1), 16.0);
        QCOMPARE((QList<int>{WeekAheadStyle::stepDelay(0), WeekAheadStyle::stepDelay(1), WeekAheadStyle::stepDelay(2)}),
                 (QList<int>{120, 200, 280}));
        QCOMPARE(WeekAheadStyle::rowDelay(2), 110);
        QCOMPARE(WeekAheadStyle::pillDelay(), 250);
        QCOMPARE(WeekAheadStyle::arriveOffset(true), 0.0);
        QCOMPARE(WeekAheadStyle::arriveBlur(false), 4.0);
        QCOMPARE(WeekAheadStyle::labelScale(QStringLiteral("working"), false), 1.04);
        QCOMPARE(WeekAheadStyle::labelScale(QStringLiteral("working"), true), 1.0);
        QCOMPARE(WeekAheadStyle::indicatorScale(QStringLiteral("done")), 0.2);
        const SpringCurve state = WeekAheadStyle::stateSpring();
        QCOMPARE(state.response, 0.6);
        QCOMPARE(state.dampingFraction, 0.86);
        QVERIFY(state.duration > 0);
    }
};

QTEST_GUILESS_MAIN(ProactiveWeekAheadTest)
#include "ProactiveWeekAheadTest.moc"
