#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"
#include "Tessaline/Features/Proactive/Model/ProactivePolicies.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"

#include <QtTest>

using namespace Tessaline;

// A column's value of the current row, without a named local.
#define FETCHED(Type, name) (*static_cast<Type *>(QTest::qData(#name, ::qMetaTypeId<Type>())))

namespace {

const QDateTime day(QDate(2026, 3, 2), QTime(0, 0), QTimeZone::utc());

QDateTime at(int hour, int minute = 0)
{
    return day.addSecs(hour * 3600 + minute * 60);
}

ProactiveEvent occurrence(const QString &id, QDateTime start, QDateTime end, bool allDay = false,
                     std::optional<QString> shared = std::nullopt, const QString &source = QStringLiteral("Calendar · Work"))
{
    ProactiveEvent e;
    e.id = id;
    e.source = source;
    e.title = id;
    e.start = std::move(start);
    e.end = std::move(end);
    e.allDay = allDay;
    e.sharedID = std::move(shared);
    return e;
}

QStringList ids(const QList<ProactiveEvent> &events)
{
    QStringList list;
    for (const auto &e : events)
        list.append(e.id);
    return list;
}

QStringList numbered(int from, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("h%1").arg(from + i, 5, 10, QLatin1Char('0')));
    return list;
}

} // namespace

class ProactiveModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kindsReadBackFromTheirNames()
    {
        QCOMPARE(ProactiveKinds::all.size(), std::size_t(20));
        for (const ProactiveKind kind : ProactiveKinds::all)
            QCOMPARE(ProactiveKinds::fromRawValue(ProactiveKinds::rawValue(kind)), std::optional(kind));
        QCOMPARE(ProactiveKinds::rawValue(ProactiveKind::email), QStringLiteral("email"));
        QCOMPARE(ProactiveKinds::fromRawValue(QStringLiteral("weekAhead")), std::optional(ProactiveKind::weekAhead));
        for (const char *wrong : {"weekahead", "WeekAhead", "mail", " email", ""})
            QVERIFY2(!ProactiveKinds::fromRawValue(QLatin1String(wrong)), wrong);
    }

    void actionIsTheTitleElseTheKindsDefault_data()
    {
        QTest::addColumn<ProactiveKind>("kind");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<QString>("action");
        QTest::newRow("nudge") << ProactiveKind::nudge << std::optional<QString>() << "Draft a nudge";
        QTest::newRow("nudge titled") << ProactiveKind::nudge << std::optional<QString>("Ping Ann") << "Ping Ann";
        QTest::newRow("empty title") << ProactiveKind::meeting << std::optional<QString>(QString()) << "";
        QTest::newRow("selection") << ProactiveKind::selection << std::optional<QString>() << "Review day";
        QTest::newRow("live notes") << ProactiveKind::notetakerLive << std::optional<QString>() << "Stop";
        QTest::newRow("week ahead") << ProactiveKind::weekAhead << std::optional<QString>() << "Got it";
    }
    void actionIsTheTitleElseTheKindsDefault()
    {
        QFETCH(ProactiveKind, kind);
        QFETCH(std::optional<QString>, title);
        ProactiveCandidate candidate;
        candidate.kind = kind;
        candidate.actionTitle = title;
        QCOMPARE(candidate.action(), FETCHED(QString, action));
    }

    void occurrenceIDsWriteTheStartAsAShortestDouble()
    {
        ProactiveEvent e = occurrence(QStringLiteral("cal:1"), QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc()), {});
        QCOMPARE(e.occurrenceID(), QStringLiteral("Calendar · Work:cal:1:1700000000.0"));
        e.start = QDateTime::fromMSecsSinceEpoch(1700000000500, QTimeZone::utc());
        QCOMPARE(e.occurrenceID(), QStringLiteral("Calendar · Work:cal:1:1700000000.5"));
        QCOMPARE(ProactiveTime::shortestText(0.1), QStringLiteral("0.1"));
        QCOMPARE(ProactiveTime::shortestText(-3), QStringLiteral("-3.0"));
    }

    void duplicatesOfOneMeetingGo()
    {
        const QList<ProactiveEvent> events{
            occurrence(QStringLiteral("a"), at(9), at(10), false, QStringLiteral("uid-1")),
            occurrence(QStringLiteral("b"), at(9), at(10), false, QStringLiteral("uid-1"), QStringLiteral("Google Calendar · me")),
            occurrence(QStringLiteral("c"), at(11), at(12), false, QStringLiteral("uid-1")),
            occurrence(QStringLiteral("d"), at(9), at(10), false, QString()),
            occurrence(QStringLiteral("d"), at(9), at(10), false, QString()),
            occurrence(QStringLiteral("e"), at(9), at(10)),
            occurrence(QStringLiteral("e"), at(9), at(10)),
        };
        QCOMPARE(ids(ProactiveEvent::deduplicated(events)),
                 (QStringList{"a", "c", "d", "d", "e", "e"}));
    }

    void overlapsPairTimedEventsThatShareTime()
    {
        const auto pairs = [](const QList<ProactiveEvent> &events) {
            QStringList found;
            for (const auto &[a, b] : ProactiveEvent::overlaps(events))
                found.append(a.id + QLatin1Char('+') + b.id);
            return found;
        };
        QCOMPARE(pairs({occurrence("a", at(9), at(10)), occurrence("b", at(10), at(11))}), QStringList());
        QCOMPARE(pairs({occurrence("b", at(9, 30), at(9, 45)), occurrence("a", at(9), at(10))}), QStringList{"a+b"});
        QCOMPARE(pairs({occurrence("a", at(0), at(24), true), occurrence("b", at(9), at(10))}), QStringList());
        QCOMPARE(pairs({occurrence("a", at(9), at(9)), occurrence("b", at(8), at(10))}), QStringList());
        QCOMPARE(pairs({occurrence("a", at(9), at(12)), occurrence("b", at(9, 30), at(10)), occurrence("c", at(11), at(11, 30))}),
                 (QStringList{"a+b", "a+c"}));
    }

    void agendaRowsUnderAPinnedLocale()
    {
        const QList<ProactiveEvent> events{occurrence("late", at(13), at(14)), occurrence("x", at(9), at(10)),
                                           occurrence("y", at(9, 30), at(10, 30)), occurrence("all", at(0), at(24), true)};
        const auto rows = ProactiveAgendaRow::rows(events, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0).title, QStringLiteral("all"));
        QCOMPARE(rows.at(0).time, QStringLiteral("All day"));
        QVERIFY(!rows.at(0).overlap);
        QCOMPARE(rows.at(1).id, events.at(1).occurrenceID());
        QCOMPARE(rows.at(1).time, QLocale(QLocale::English, QLocale::UnitedStates).toString(QTime(9, 0), QLocale::ShortFormat)
                                      + QStringLiteral(" \u2013 ")
                                      + QLocale(QLocale::English, QLocale::UnitedStates).toString(QTime(10, 0), QLocale::ShortFormat));
        QVERIFY(rows.at(1).time.startsWith(QStringLiteral("9:00")));
        QVERIFY(rows.at(1).time.contains(QStringLiteral("AM")));
        QVERIFY(rows.at(1).overlap);
        QVERIFY(rows.at(2).overlap);
        QCOMPARE(rows.at(3).title, QStringLiteral("late"));
        QVERIFY(!rows.at(3).overlap);
        const auto german = ProactiveAgendaRow::rows({events.at(0)}, QLocale(QLocale::German, QLocale::Germany), QTimeZone::utc());
        QCOMPARE(german.first().time, QStringLiteral("13:00 \u2013 14:00"));
    }

    void senderNameAndAddress_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::newRow("quoted name") << "\"Ann Lee\" <Ann@Example.com>" << "Ann Lee" << "ann@example.com";
        QTest::newRow("bare address") << "Ann@Example.com" << "Ann@Example.com" << "ann@example.com";
        QTest::newRow("starts with <") << "<Bo@x.org>" << "bo@x.org" << "bo@x.org";
        QTest::newRow("malformed") << "  Cy >cy@x.org< " << "Cy >cy@x.org" << "cy >cy@x.org<";
        QTest::newRow("inner space kept") << "D < d@x.org >" << "D" << " d@x.org ";
    }
    void senderNameAndAddress()
    {
        ProactiveMail mail;
        mail.sender = FETCHED(QString, sender);
        QCOMPARE(mail.name(), FETCHED(QString, name));
        QCOMPARE(mail.address(), FETCHED(QString, address));
    }

    void acknowledgeMovesIdsToTheHandledTail()
    {
        ProactiveMailCheckpoint checkpoint;
        checkpoint.pendingIDs = {"a", "b", "c"};
        checkpoint.handledIDs = {"x", "b", "y"};
        checkpoint.acknowledge({"c", "b"});
        QCOMPARE(checkpoint.pendingIDs, QStringList{"a"});
        QCOMPARE(checkpoint.handledIDs, (QStringList{"x", "y", "b", "c"}));

        checkpoint.handledIDs = numbered(0, 2000);
        checkpoint.acknowledge({"zz"});
        QCOMPARE(checkpoint.handledIDs.size(), 2000);
        QCOMPARE(checkpoint.handledIDs.first(), QStringLiteral("h00001"));
        QCOMPARE(checkpoint.handledIDs.last(), QStringLiteral("zz"));
        checkpoint.handledIDs = numbered(0, 2003);
        checkpoint.acknowledge({});
        QCOMPARE(checkpoint.handledIDs.first(), QStringLiteral("h00003"));
    }

    void checkpointsRoundTripAndEveryKeyIsRequired()
    {
        ProactiveMailCheckpoint checkpoint{QStringLiteral("me@example.com"), QStringLiteral("900"), at(8), at(9, 15),
                                           {"p1"}, {"h1", "h2"}};
        const QJsonObject json = checkpoint.toJson();
        QCOMPARE(json.value("baseline").toDouble(), double(day.toSecsSinceEpoch() + 8 * 3600 - ProactiveTime::referenceOffset));
        QCOMPARE(ProactiveMailCheckpoint::fromJson(json), checkpoint);
        for (const char *key : {"account", "historyID", "baseline", "checkedAt", "pendingIDs", "handledIDs"}) {
            QJsonObject missing = json;
            missing.remove(QLatin1String(key));
            QVERIFY2(!ProactiveMailCheckpoint::fromJson(missing), key);
        }
        QJsonObject mistyped = json;
        mistyped.insert("pendingIDs", QJsonArray{1});
        QVERIFY(!ProactiveMailCheckpoint::fromJson(mistyped));
        mistyped = json;
        mistyped.insert("baseline", "yesterday");
        QVERIFY(!ProactiveMailCheckpoint::fromJson(mistyped));
    }

    void updateRemindersAcrossTheirGaps_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<std::optional<qint64>>("lastShownAgo");
        QTest::addColumn<qint64>("foundAgo");
        QTest::addColumn<bool>("due");
        const std::optional<qint64> never;
        QTest::newRow("fresh, 59 s") << "" << 0 << never << qint64(59) << false;
        QTest::newRow("fresh, 60 s") << "" << 0 << never << qint64(60) << true;
        QTest::newRow("second after 2 days") << "2.0" << 1 << std::optional<qint64>(172800) << qint64(900000) << true;
        QTest::newRow("fourth after 6 days") << "2.0" << 3 << std::optional<qint64>(6 * 86400) << qint64(900000) << false;
        QTest::newRow("fourth after 7 days") << "2.0" << 3 << std::optional<qint64>(7 * 86400) << qint64(900000) << true;
        QTest::newRow("sixth never") << "2.0" << 5 << std::optional<qint64>(90 * 86400) << qint64(900000) << false;
        QTest::newRow("new version, 1 day") << "1.0" << 4 << std::optional<qint64>(86400) << qint64(900000) << false;
        QTest::newRow("new version, 2 days") << "1.0" << 4 << std::optional<qint64>(172800) << qint64(900000) << true;
        QTest::newRow("same version, none shown") << "2.0" << 0 << never << qint64(61) << true;
        QTest::newRow("same version, shown without time") << "2.0" << 1 << never << qint64(61) << false;
    }
    void updateRemindersAcrossTheirGaps()
    {
        QFETCH(std::optional<qint64>, lastShownAgo);
        QFETCH(qint64, foundAgo);
        const QDateTime now = at(12);
        UpdateReminderPolicy policy{FETCHED(QString, stored), FETCHED(int, shown), std::nullopt};
        if (lastShownAgo)
            policy.lastShown = now.addSecs(-*lastShownAgo);
        QCOMPARE(policy.isDue(QStringLiteral("2.0"), now.addSecs(-foundAgo), now), FETCHED(bool, due));
    }

    void feedbackRequestsAcrossGapsAndHours_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("asked");
        QTest::addColumn<std::optional<qint64>>("lastAskedAgo");
        QTest::addColumn<int>("hour");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("due");
        const std::optional<qint64> never;
        QTest::newRow("not installed") << false << 0 << never << 12 << false << false;
        QTest::newRow("first at 10") << true << 0 << never << 10 << false << true;
        QTest::newRow("first at 18") << true << 0 << never << 18 << false << true;
        QTest::newRow("first at 9") << true << 0 << never << 9 << false << false;
        QTest::newRow("first at 19") << true << 0 << never << 19 << false << false;
        QTest::newRow("done") << true << 0 << never << 12 << true << false;
        QTest::newRow("fourth after 14 days") << true << 3 << std::optional<qint64>(14 * 86400) << 12 << false << true;
        QTest::newRow("fourth after 13 days") << true << 3 << std::optional<qint64>(13 * 86400) << 12 << false << false;
        QTest::newRow("fifth never") << true << 4 << std::optional<qint64>(99 * 86400) << 12 << false << false;
        QTest::newRow("second without time") << true << 1 << never << 12 << false << false;
        QTest::newRow("second after 3 days") << true << 1 << std::optional<qint64>(259200) << 12 << false << true;
    }
    void feedbackRequestsAcrossGapsAndHours()
    {
        QFETCH(std::optional<qint64>, lastAskedAgo);
        const QDateTime now = at(12);
        FeedbackAskPolicy policy;
        if (FETCHED(bool, installed))
            policy.installedAt = now.addSecs(-3 * 3600);
        policy.asked = FETCHED(int, asked);
        policy.done = FETCHED(bool, done);
        if (lastAskedAgo)
            policy.lastAsked = now.addSecs(-*lastAskedAgo);
        QCOMPARE(policy.isDue(now, FETCHED(int, hour)), FETCHED(bool, due));
        policy.installedAt = now.addSecs(-3 * 3600 + 1);
        if (policy.asked == 0 && !policy.done)
            QVERIFY(!policy.isDue(now, 12));
    }

    void policiesDecodeTheirRequiredKeys()
    {
        auto update = UpdateReminderPolicy::fromJson({{"version", "2.0"}, {"shown", 1}});
        QVERIFY(update);
        QVERIFY(!update->lastShown);
        QVERIFY(!UpdateReminderPolicy::fromJson({{"version", "2.0"}}));
        QVERIFY(!UpdateReminderPolicy::fromJson({{"version", "2.0"}, {"shown", 1.5}}));
        const UpdateReminderPolicy stored{QStringLiteral("3.1"), 2, at(7)};
        QCOMPARE(UpdateReminderPolicy::fromJson(stored.toJson()), stored);
        QCOMPARE(stored.toJson().value("lastShown").toDouble(), ProactiveTime::referenceSeconds(at(7)));

        QVERIFY(FeedbackAskPolicy::fromJson({{"asked", 0}, {"done", false}}));
        QVERIFY(!FeedbackAskPolicy::fromJson({{"asked", 0}}));
        QVERIFY(!FeedbackAskPolicy::fromJson({{"done", false}}));
        const FeedbackAskPolicy feedback{at(1), 2, at(5), true};
        QCOMPARE(FeedbackAskPolicy::fromJson(feedback.toJson()), feedback);
        QVERIFY(!FeedbackAskPolicy().toJson().contains("installedAt"));
    }

    void registeringKeepsWhatIsStored()
    {
        Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("test")};
        defaults.setBool(ProactivePreference::focus, false);
        defaults.setInteger(ProactivePreference::quietStart, 23);
        defaults.setInteger(ProactivePreference::dailyLimit, 5);
        defaults.setString(ProactivePreference::senders, QStringLiteral("a@b.co"));
        ProactivePreference::registerDefaults(defaults);
        QCOMPARE(defaults.value(ProactivePreference::focus), QJsonValue(false));
        for (const QString &key : ProactivePreference::switches())
            if (key != ProactivePreference::focus)
                QCOMPARE(defaults.storedValues().value(key), QJsonValue(true));
        QCOMPARE(defaults.integerValue(ProactivePreference::quietStart), 23);
        QCOMPARE(defaults.integerValue(ProactivePreference::dailyLimit), 5);
        QCOMPARE(defaults.stringValue(ProactivePreference::senders), std::optional<QString>("a@b.co"));
        QCOMPARE(defaults.doubleValue(ProactivePreference::duration), 15.0);
        QCOMPARE(defaults.integerValue(ProactivePreference::quietEnd), 6);
        QCOMPARE(defaults.integerValue(ProactivePreference::emailCap), 50);
        QCOMPARE(defaults.integerValue(ProactivePreference::eveningHour), 18);
        QVERIFY(!defaults.storedValues().contains(ProactivePreference::morningHour));
    }

    void senderAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("blank") << " \t\n" << QStringList();
        QTest::newRow("two") << "Ann@Example.com, bo@x.org" << QStringList{"ann@example.com", "bo@x.org"};
        QTest::newRow("semicolon and break") << "ann@example.com;\n" << QStringList{"ann@example.com"};
        QTest::newRow("repeat") << "a@b.co a@b.co" << QStringList{"a@b.co"};
        QTest::newRow("dropped") << "a@localhost, a@@b.co, Ann <a@b.co>, x@y.z" << QStringList{"x@y.z"};
    }
    void senderAddresses()
    {
        QFETCH(QStringList, addresses);
        QCOMPARE(ProactivePreference::senderAddresses(FETCHED(QString, text)), QSet<QString>(addresses.cbegin(), addresses.cend()));
    }

    void joinLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link");
        QTest::newRow("zoom with full stop") << "Join at https://zoom.us/j/123?pwd=x." << "https://zoom.us/j/123?pwd=x";
        QTest::newRow("zoom other path") << "https://zoom.us/s/123" << "";
        QTest::newRow("zoom subdomain") << "(https://acme.zoom.us/my/ann)" << "https://acme.zoom.us/my/ann";
        QTest::newRow("look-alike host") << "https://evilzoom.us/j/1" << "";
        QTest::newRow("host in query") << "https://example.com/?u=meet.google.com" << "";
        QTest::newRow("user part") << "https://ann@meet.google.com/abc" << "";
        QTest::newRow("plain http") << "http://meet.google.com/abc" << "";
        QTest::newRow("teams work path") << "https://teams.microsoft.com/l/channel/1" << "";
        QTest::newRow("teams work") << "<https://teams.microsoft.com/l/meetup-join/19>" << "https://teams.microsoft.com/l/meetup-join/19";
        QTest::newRow("second link wins") << "https://example.com/a, https://meet.google.com/abc-defg;" << "https://meet.google.com/abc-defg";
    }
    void joinLinks()
    {
        const auto found = JoinLink::extract({FETCHED(QString, text)});
        QCOMPARE(found ? found->toString() : QString(), FETCHED(QString, link));
    }

    void joinLinksComeFromTheFirstTextThatHasOne()
    {
        const auto found = JoinLink::extract({std::nullopt, QStringLiteral("Notes https://example.com"),
                                              QStringLiteral("https://meet.google.com/loc"),
                                              QStringLiteral("https://meet.google.com/later")});
        QCOMPARE(found, std::optional(QUrl(QStringLiteral("https://meet.google.com/loc"))));
        QCOMPARE(JoinLink::links(QStringLiteral("a https://x.org/1 b https://x.org/1")).size(), 2);
    }

    void recipientsOfAHeader()
    {
        using R = ReplyWatch::Recipient;
        QCOMPARE(ReplyWatch::recipients(QStringLiteral("\"Ann Lee\" <ANN@X.ORG>, bo@y.org ,, <>, nobody")),
                 (QList<R>{{"Ann Lee", "ann@x.org"}, {"", "bo@y.org"}, {"", ""}}));
        QCOMPARE(ReplyWatch::recipients(QStringLiteral("Lee, Ann <ann@x.org>")), (QList<R>{{"Ann", "ann@x.org"}}));
    }

    void eventLinks()
    {
        QCOMPARE(ProactiveLinks::macCalendar(QStringLiteral("work.ics/a b:c-d")),
                 std::optional(QUrl(QStringLiteral("ical://ekevent/work%2Eics%2Fa%20b:c-d?method=show&options=more"))));
        QVERIFY(!ProactiveLinks::macCalendar(QString()));
        QVERIFY(ProactiveLinks::googleCalendar(QUrl(QStringLiteral("https://Calendar.Google.com/event?eid=1"))));
        QVERIFY(ProactiveLinks::googleCalendar(QUrl(QStringLiteral("https://www.google.com/calendar/event?eid=1"))));
        QVERIFY(!ProactiveLinks::googleCalendar(QUrl(QStringLiteral("http://calendar.google.com/event"))));
        QVERIFY(!ProactiveLinks::googleCalendar(QUrl(QStringLiteral("https://calendar.google.com.evil.org/"))));
    }
};

QTEST_GUILESS_MAIN(ProactiveModelTest)
#include "ProactiveModelTest.moc"
