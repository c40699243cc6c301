#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Features/Proactive/Model/ProactivePolicies.h"
#include "Tessaline/Features/Proactive/Model/ProactiveSmartCards.h"

#include <QJsonDocument>
#include <QtTest>

using namespace Tessaline;

namespace {

const QTimeZone utc = QTimeZone::utc();
const CalendarDates english(QLocale(QStringLiteral("en_US")), utc);
// Monday 2 March 2026.
const QDate monday(2026, 3, 2);

QDateTime at(int hour, int minute = 0, int dayOffset = 0)
{
    return QDateTime(monday.addDays(dayOffset), QTime(hour, minute), utc);
}

ProactiveEvent meeting(const QString &id, QDateTime start, QDateTime end)
{
    ProactiveEvent e;
    e.id = id;
    e.source = QStringLiteral("Calendar · Work");
    e.title = id;
    e.start = std::move(start);
    e.end = std::move(end);
    return e;
}

ProactiveEvent allDay(const QString &id)
{
    ProactiveEvent e = meeting(id, at(0), at(0, 0, 1));
    e.allDay = true;
    return e;
}

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class ProactiveSmartCardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsNeedEveryKey_data()
    {
        QTest::addColumn<QByteArray>("budget");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("whole") << QByteArray(R"({"day":"2026-3-2","shown":3,"digestShown":true})") << true;
        QTest::newRow("no day") << QByteArray(R"({"shown":3,"digestShown":true})") << false;
        QTest::newRow("no shown") << QByteArray(R"({"day":"2026-3-2","digestShown":true})") << false;
        QTest::newRow("no digest") << QByteArray(R"({"day":"2026-3-2","shown":3})") << false;
        QTest::newRow("shown as text") << QByteArray(R"({"day":"2026-3-2","shown":"3","digestShown":true})") << false;
        QTest::newRow("fractional shown") << QByteArray(R"({"day":"2026-3-2","shown":3.5,"digestShown":true})") << false;
    }
    void recordsNeedEveryKey()
    {
        QFETCH(QByteArray, budget);
        QFETCH(bool, decodes);
        const auto decoded = ProactiveBudget::fromJson(QJsonDocument::fromJson(budget).object());
        QCOMPARE(decoded.has_value(), decodes);
        if (decodes) {
            QCOMPARE(*decoded, (ProactiveBudget{QStringLiteral("2026-3-2"), 3, true}));
            QCOMPARE(ProactiveBudget::fromJson(decoded->toJson()).value_or(ProactiveBudget{}), *decoded);
        }
    }

    void recapBaselineNeedsEveryKey()
    {
        const WeeklyRecapState state{QStringLiteral("2026-W10"), 2340, 1860.5};
        QCOMPARE(WeeklyRecapState::fromJson(state.toJson()).value_or(WeeklyRecapState{}), state);
        QVERIFY(!WeeklyRecapState::fromJson(json(R"({"words":1,"savedSeconds":2})")));
        QVERIFY(!WeeklyRecapState::fromJson(json(R"({"weekStart":"x","savedSeconds":2})")));
        QVERIFY(!WeeklyRecapState::fromJson(json(R"({"weekStart":"x","words":1})")));
    }

    void dayAndWeekKeysFollowTheLocalesWeekRules_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("week");
        // The United States: weeks begin on Sunday and the week of 1 January is week 1.
        QTest::newRow("us march") << "en_US" << QDateTime(QDate(2025, 3, 7), QTime(12, 0), utc) << "2025-3-7" << "2025-W10";
        QTest::newRow("us new year's eve") << "en_US" << QDateTime(QDate(2025, 12, 31), QTime(12, 0), utc) << "2025-12-31"
                                           << "2026-W1";
        QTest::newRow("us sunday") << "en_US" << QDateTime(QDate(2026, 3, 1), QTime(12, 0), utc) << "2026-3-1" << "2026-W10";
        // Germany: weeks begin on Monday and week 1 holds four days of January.
        QTest::newRow("de new year's eve") << "de_DE" << QDateTime(QDate(2025, 12, 31), QTime(12, 0), utc) << "2025-12-31"
                                           << "2026-W1";
        QTest::newRow("de sunday") << "de_DE" << QDateTime(QDate(2026, 3, 1), QTime(12, 0), utc) << "2026-3-1" << "2026-W9";
        QTest::newRow("de first of january 2027") << "de_DE" << QDateTime(QDate(2027, 1, 1), QTime(12, 0), utc)
                                                  << "2027-1-1" << "2026-W53";
    }
    void dayAndWeekKeysFollowTheLocalesWeekRules()
    {
        QFETCH(QString, locale);
        QFETCH(QDateTime, date);
        const CalendarDates dates{QLocale(locale), utc};
        QTEST(dates.dayKey(date), "day");
        QTEST(dates.weekKey(date), "week");
    }

    void localeTexts()
    {
        const QDateTime morning = at(9, 5);
        QCOMPARE(english.shortTime(morning), QStringLiteral("9:05 AM"));
        QCOMPARE(english.weekdayMonthDay(morning), QStringLiteral("Monday, March 2"));
        QCOMPARE(english.grouped(2340), QStringLiteral("2,340"));
        const CalendarDates berlin{QLocale(QStringLiteral("de_DE")), QTimeZone("Europe/Berlin")};
        QCOMPARE(berlin.shortTime(morning), QStringLiteral("10:05"));
        QCOMPARE(berlin.dayKey(at(23, 30)), QStringLiteral("2026-3-3"));
        QCOMPARE(berlin.startOfDay(at(23, 30)), QDateTime(QDate(2026, 3, 2), QTime(23, 0), utc));
    }

    void focusSlot_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QList<ProactiveEvent>>("events");
        QTest::addColumn<std::optional<QDateTime>>("start");
        const QList<ProactiveEvent> busy{meeting("a", at(9), at(10)), meeting("b", at(16), at(17))};
        QTest::newRow("before eight") << at(7, 59) << busy << std::optional<QDateTime>();
        QTest::newRow("at three") << at(15) << busy << std::optional<QDateTime>();
        QTest::newRow("at 14:59 it searches") << at(14, 59) << busy << std::optional<QDateTime>();
        QTest::newRow("one meeting only") << at(8) << QList<ProactiveEvent>{meeting("a", at(9), at(10))}
                                          << std::optional<QDateTime>();
        QTest::newRow("all-day events do not count")
            << at(8) << QList<ProactiveEvent>{meeting("a", at(9), at(10)), allDay("holiday")} << std::optional<QDateTime>();
        // 13:50 + 15 min rounds up to 14:30; 14:30 to 16:30 is free.
        QTest::newRow("13:50 gives 14:30")
            << at(13, 50) << QList<ProactiveEvent>{meeting("a", at(9), at(10)), meeting("c", at(11), at(12))}
            << std::optional(at(14, 30));
        QTest::newRow("after the morning meeting") << at(8, 50) << busy << std::optional(at(10));
        QTest::newRow("an event ending at the cursor does not move it")
            << at(8) << QList<ProactiveEvent>{meeting("a", at(7), at(8, 30)), meeting("b", at(16), at(17))}
            << std::optional(at(8, 30));
        QTest::newRow("an event two hours after the cursor leaves the slot before it")
            << at(8) << QList<ProactiveEvent>{meeting("a", at(10, 30), at(11)), meeting("b", at(16), at(17))}
            << std::optional(at(8, 30));
        QTest::newRow("a cursor after 16:00 gives none")
            << at(9) << QList<ProactiveEvent>{meeting("a", at(9, 30), at(12)), meeting("b", at(12), at(16, 15))}
            << std::optional<QDateTime>();
    }
    void focusSlot()
    {
        QFETCH(QDateTime, now);
        QFETCH(QList<ProactiveEvent>, events);
        QFETCH(std::optional<QDateTime>, start);
        const auto slot = FocusFinder::slot(events, now, english);
        QCOMPARE(slot.has_value(), start.has_value());
        if (start) {
            QCOMPARE(slot->start, *start);
            QCOMPARE(slot->start.secsTo(slot->end), 7200);
        }
    }

    void focusCardTexts()
    {
        const auto morning = FocusFinder::card({at(11, 30), at(13, 30)}, at(9), english);
        QCOMPARE(morning.title, QStringLiteral("2 free hours this morning"));
        QCOMPARE(morning.detail, QStringLiteral("11:30 AM \u2013 1:30 PM is open on a busy day. Block it for focus?"));
        QCOMPARE(morning.id, QStringLiteral("focus:") + QString::number(at(11, 30).toSecsSinceEpoch()));
        QCOMPARE(morning.expires, at(11, 30));
        QCOMPARE(FocusFinder::card({at(12), at(14)}, at(9), english).title, QStringLiteral("2 free hours this afternoon"));
    }

    void when_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("today") << at(15) << "today at 3:00 PM";
        QTest::newRow("tomorrow") << at(9, 0, 1) << "tomorrow at 9:00 AM";
        QTest::newRow("later this week") << at(9, 0, 3) << "Thu at 9:00 AM";
        QTest::newRow("eight days ahead") << at(9, 0, 8) << "Tue at 9:00 AM";
    }
    void when()
    {
        QFETCH(QDateTime, date);
        QTEST(CalendarTidy::when(date, at(8), english), "text");
    }

    void conflicts_data()
    {
        QTest::addColumn<QDateTime>("firstStart");
        QTest::addColumn<int>("overlapSeconds");
        QTest::addColumn<bool>("card");
        const QDateTime now = at(8);
        QTest::newRow("30 minutes ahead, ten minutes overlap") << now.addSecs(1800) << 600 << true;
        QTest::newRow("24 hours ahead") << now.addSecs(86400) << 600 << true;
        QTest::newRow("599 seconds of overlap") << now.addSecs(3600) << 599 << false;
        QTest::newRow("29 minutes ahead") << now.addSecs(1740) << 900 << false;
        QTest::newRow("more than a day ahead") << now.addSecs(86401) << 900 << false;
    }
    void conflicts()
    {
        QFETCH(QDateTime, firstStart);
        QFETCH(int, overlapSeconds);
        QFETCH(bool, card);
        const ProactiveEvent a = meeting("a", firstStart, firstStart.addSecs(3600));
        const ProactiveEvent b = meeting("b", a.end.addSecs(-overlapSeconds), a.end.addSecs(1800));
        const auto offers = CalendarTidy::cards({a, b}, at(8), {}, english);
        QCOMPARE(offers.size(), card ? 1 : 0);
        if (!card)
            return;
        const ProactiveCardSpec &offer = offers.first();
        QCOMPARE(offer.kind, ProactiveKind::conflict);
        QCOMPARE(offer.title, QStringLiteral("Two meetings overlap"));
        QCOMPARE(offer.expires, a.start.addSecs(-900));
        QCOMPARE(offer.id, QStringLiteral("conflict:") + a.occurrenceID() + QLatin1Char('|') + b.occurrenceID());
        QVERIFY(offer.detail.startsWith(QStringLiteral("a and b, ")));
        QVERIFY(offer.detail.endsWith(QStringLiteral(". Move one?")));
        // Once shown it is not found again.
        QVERIFY(CalendarTidy::cards({a, b}, at(8), {offer.id}, english).isEmpty());
    }

    void invitationsFoldIntoOneCard()
    {
        QList<ProactiveEvent> invites;
        for (int i = 0; i < 7; ++i) {
            ProactiveEvent e = meeting(QStringLiteral("inv%1").arg(i), at(10, 0, i + 1), at(11, 0, i + 1));
            e.needsReply = true;
            e.organizer = QStringLiteral("Ann");
            invites.append(e);
        }
        // Exactly seven days ahead counts; one starting now does not.
        invites.last().start = at(8, 0, 7);
        invites.last().end = at(9, 0, 7);
        ProactiveEvent now = meeting("now", at(8), at(9));
        now.needsReply = true;
        const auto offers = CalendarTidy::cards(invites + QList<ProactiveEvent>{now}, at(8), {}, english);
        QCOMPARE(offers.size(), 1);
        QCOMPARE(offers.first().title, QStringLiteral("7 invites need a reply"));
        QCOMPARE(offers.first().detail, QStringLiteral("inv0, tomorrow at 10:00 AM, and 6 more."));
        QCOMPARE(offers.first().events.size(), 5);
        QCOMPARE(offers.first().covers.size(), 7);
        QCOMPARE(offers.first().expires, at(10, 0, 1));

        // After it was shown a new invitation counts alone.
        const QSet<QString> shown(offers.first().covers.cbegin(), offers.first().covers.cend());
        ProactiveEvent later = meeting("late", at(15, 0, 2), at(16, 0, 2));
        later.needsReply = true;
        later.organizer = QStringLiteral("Bo");
        const auto again = CalendarTidy::cards(invites + QList<ProactiveEvent>{later}, at(8), shown, english);
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.first().title, QStringLiteral("Bo sent an invite"));
        QCOMPARE(again.first().detail, QStringLiteral("late, Wed at 3:00 PM. Going?"));
    }

    void missingVideoLinks_data()
    {
        QTest::addColumn<int>("leadMinutes");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("card");
        QTest::newRow("an hour ahead") << 60 << "" << true;
        QTest::newRow("ten minutes ahead") << 10 << " \n" << true;
        QTest::newRow("61 minutes ahead") << 61 << "" << false;
        QTest::newRow("nine minutes ahead") << 9 << "" << false;
        QTest::newRow("in a room") << 30 << "Room 4" << false;
    }
    void missingVideoLinks()
    {
        QFETCH(int, leadMinutes);
        QFETCH(QString, location);
        QFETCH(bool, card);
        ProactiveEvent e = meeting("Sync", at(8).addSecs(leadMinutes * 60), at(10));
        e.organizedByMe = true;
        e.attendees = {QStringLiteral("Ann")};
        e.location = location;
        const auto offers = CalendarTidy::cards({e}, at(8), {}, english);
        QCOMPARE(offers.size(), card ? 1 : 0);
        if (card) {
            QCOMPARE(offers.first().kind, ProactiveKind::noVideo);
            QVERIFY(offers.first().detail.endsWith(QStringLiteral(" with 1 person. Add one?")));
        }
        e.joinURL = QUrl(QStringLiteral("https://meet.google.com/abc"));
        QVERIFY(CalendarTidy::cards({e}, at(8), {}, english).isEmpty());
    }

    // Over two days, every answer of the tidy holds until the instant it
    // names: the engine keeps its offers that long instead of asking again.
    void tidyOffersHoldUntilTheySettle()
    {
        ProactiveEvent a = meeting("a", at(9, 0, 1), at(10, 0, 1));
        ProactiveEvent b = meeting("b", at(9, 30, 1), at(10, 30, 1));
        ProactiveEvent c = meeting("c", at(15), at(16));
        ProactiveEvent d = meeting("d", at(15, 45), at(16, 30));
        ProactiveEvent invite = meeting("invite", at(10, 0, 1), at(11, 0, 1));
        invite.needsReply = true;
        ProactiveEvent far = meeting("far", at(14, 0, 8), at(15, 0, 8));
        far.needsReply = true;
        ProactiveEvent mine = meeting("mine", at(13, 20), at(14));
        mine.organizedByMe = true;
        mine.attendees = {QStringLiteral("Ann"), QStringLiteral("Bo")};
        const QList<ProactiveEvent> events{a, b, c, d, invite, far, mine, allDay("holiday")};

        QDateTime madeAt = at(0).addMSecs(250);
        QList<ProactiveCardSpec> made = CalendarTidy::cards(events, madeAt, {}, english);
        QDateTime until = CalendarTidy::settledUntil(events, madeAt, english);
        int changes = 0;
        for (QDateTime t = madeAt; t < at(0, 0, 2); t = t.addSecs(30)) {
            const QList<ProactiveCardSpec> now = CalendarTidy::cards(events, t, {}, english);
            if (t < until) {
                QCOMPARE(now, made);
                continue;
            }
            QVERIFY(until >= madeAt);
            changes += now != made;
            madeAt = t;
            made = now;
            until = CalendarTidy::settledUntil(events, t, english);
        }
        // The windows of every kind opened and closed, and the day turned.
        QVERIFY(changes >= 8);
        // A window edge right at the asking instant settles nothing.
        QCOMPARE(CalendarTidy::settledUntil(events, at(15).addSecs(-1800), english), at(15).addSecs(-1800));
    }

    // Likewise for the focus finder, in zones of whole and quarter-hour
    // offsets and on the day the clocks go forward.
    void focusSlotsHoldUntilTheySettle_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        QTest::newRow("utc") << QByteArray("UTC") << monday;
        QTest::newRow("kathmandu") << QByteArray("Asia/Kathmandu") << monday;
        QTest::newRow("berlin, clocks forward") << QByteArray("Europe/Berlin") << QDate(2026, 3, 29);
    }
    void focusSlotsHoldUntilTheySettle()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        const CalendarDates dates(QLocale(QStringLiteral("en_US")), QTimeZone(zone));
        const auto local = [&](int hour, int minute) { return QDateTime(day, QTime(hour, minute), dates.zone()); };
        const QList<ProactiveEvent> events{meeting("a", local(9, 0), local(10, 0)), meeting("b", local(10, 30), local(11, 0)),
                                           meeting("c", local(13, 10), local(13, 40))};
        QDateTime madeAt = local(0, 0).addMSecs(250);
        std::optional<ProactiveInterval> made = FocusFinder::slot(events, madeAt, dates);
        QDateTime until = FocusFinder::settledUntil(madeAt, dates);
        int changes = 0;
        for (QDateTime t = madeAt; t < local(17, 0); t = t.addSecs(20)) {
            const std::optional<ProactiveInterval> now = FocusFinder::slot(events, t, dates);
            if (t < until) {
                QCOMPARE(now, made);
                continue;
            }
            QVERIFY(until >= madeAt);
            changes += now != made;
            madeAt = t;
            made = now;
            until = FocusFinder::settledUntil(t, dates);
        }
        QVERIFY(changes >= 4);
    }
};

QTEST_GUILESS_MAIN(ProactiveSmartCardsTest)
#include "ProactiveSmartCardsTest.moc"
