// The week-ahead card alone, over a real presentation on a manual clock:
// the build's steps at their pace, the brief shown on its card with the
// arrival sound, a brief finished while the card was away coming back once
// the notch is free, and the brief of a build whose sources all failed.
#include "ManualClock.h"
#include "QuietCountdown.h"
#include "Tessaline/Features/Proactive/ProactiveWeekAhead.h"

#include <QtTest>

using namespace Tessaline;
using Testing::ManualClock;
using namespace std::chrono_literals;

namespace {

// Monday 2 March 2026, 09:00 UTC.
const QDateTime nine(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());

struct Stage
{
    ManualClock clock{nine};
    ProactiveCardCountdown countdown{&clock, Testing::quietCountdown()};
    QStringList asked;
    ProactivePresentation presentation{countdown, nullptr, nullptr,
                                       {.open = [this] { asked << "open"; },
                                        .chime = [this] { asked << "chime"; },
                                        .describe = {}}};
    bool notchFree = true;
    // The week's events as the calendar answers them; none: the read fails.
    std::optional<QList<ProactiveEvent>> events = QList<ProactiveEvent>{};
    ProactiveWeekAhead weekAhead{
        &clock, nullptr, nullptr, presentation,
        {.available = [] { return true; },
         .canPresent = [this] { return notchFree; },
         .calendar = [] { return CalendarDates(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()); },
         .selectedAccount =
             [](const QString &toolkit) -> std::optional<ManagedIntegrations::Account> {
                 if (toolkit == QLatin1String("googlecalendar"))
                     return ManagedIntegrations::Account{QStringLiteral("ca_cal"), QStringLiteral("ACTIVE"), QString()};
                 return std::nullopt;
             },
         .googleAPI = [](const QString &, const QString &, const QString &) { return GoogleAPI{}; },
         .fetchEvents = [this](QDateTime, QDateTime) -> QCoro::Task<ProactiveWeekAhead::Events> {
             if (!events)
                 co_return std::unexpected(QStringLiteral("http"));
             co_return std::optional(*events);
         },
         .dismiss =
             [this](bool closeNotch) {
                 if (!presentation.current())
                     return;
                 const ProactiveCandidate card = *presentation.current();
                 asked << (closeNotch ? "dismissed, closing" : "dismissed");
                 presentation.clear();
                 weekAhead.dismissed(card);
             },
         .track = [this](ProactiveKind kind, const QString &outcome) {
             asked << "tracked " + ProactiveKinds::rawValue(kind) + ' ' + outcome;
         },
         .mailAccount = [] { return std::optional<QString>(); },
         .openURL = [this](const QUrl &url) { asked << "open " + url.toString(); },
         .openEvent = [this](const ProactiveEvent &event) { asked << "event " + event.title; }}};

    // The steps as the card reads them: "schedule:working", …
    QStringList steps() const
    {
        QStringList list;
        for (const QVariant &step : weekAhead.stepList())
            list << step.toMap().value("id").toString() + ':' + step.toMap().value("state").toString();
        return list;
    }
};

ProactiveEvent eventOf(const QString &title, const QDateTime &start)
{
    ProactiveEvent event;
    event.id = title;
    event.source = QStringLiteral("Google Calendar");
    event.title = title;
    event.start = start;
    event.end = start.addSecs(3600);
    return event;
}

} // namespace

class ProactiveWeekAheadAloneTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each step shows working for the step pace, the brief comes 0.45 s
    // after the last, on the card shown when the build began; its rows open
    // their events.
    void buildsAtItsPace()
    {
        Stage stage;
        stage.events = QList<ProactiveEvent>{eventOf(QStringLiteral("Design review"), nine.addDays(1).addSecs(3600)),
                                             eventOf(QStringLiteral("Planning"), nine.addDays(2))};
        QVERIFY(stage.weekAhead.hasSources());
        stage.weekAhead.present();
        QCOMPARE(stage.asked, (QStringList{"open", "chime", "tracked weekAhead shown"}));
        QCOMPARE(stage.presentation.current()->kind, ProactiveKind::weekAhead);
        QCOMPARE(stage.steps(), (QStringList{"schedule:working", "brief:waiting"}));
        QVERIFY(stage.weekAhead.isBuilding());

        stage.clock.advance(1099ms);
        QCOMPARE(stage.steps(), (QStringList{"schedule:working", "brief:waiting"}));
        stage.clock.advance(1ms);
        QCOMPARE(stage.steps(), (QStringList{"schedule:done", "brief:working"}));
        stage.clock.advance(1100ms);
        QCOMPARE(stage.steps(), (QStringList{"schedule:done", "brief:done"}));
        QVERIFY(!stage.weekAhead.brief());
        stage.clock.advance(450ms);
        QVERIFY(!stage.weekAhead.isBuilding());
        QCOMPARE(stage.weekAhead.brief()->meetingCount, 2);
        QCOMPARE(stage.weekAhead.brief()->failed, false);
        const QVariantMap map = stage.weekAhead.briefMap();
        QCOMPARE(map.value("meetingsTitle").toString(), QStringLiteral("2 meetings this week"));
        QCOMPARE(map.value("emptyTitle").toString(), QStringLiteral("Nothing needs you this week"));
        QCOMPARE(stage.asked.last(), QStringLiteral("tracked weekAhead ready"));

        stage.asked.clear();
        stage.weekAhead.openEvent(stage.weekAhead.brief()->events.first().occurrenceID());
        QCOMPARE(stage.asked, (QStringList{"tracked weekAhead open_event", "event Design review"}));
        // A second offer while the brief stands builds nothing.
        stage.asked.clear();
        stage.weekAhead.present();
        QCOMPARE(stage.asked, QStringList());
        // The finished brief goes with its card.
        const ProactiveCandidate card = *stage.presentation.current();
        stage.presentation.clear();
        stage.weekAhead.dismissed(card);
        QVERIFY(!stage.weekAhead.brief());
        QCOMPARE(stage.steps(), QStringList());
    }

    // The card went while the brief was built: the brief comes back at the
    // first 3 s check that finds the notch free. Every source failing gives
    // a brief that says so.
    void comesBackWhenTheNotchIsFree()
    {
        Stage stage;
        stage.events.reset();
        stage.weekAhead.present();
        stage.weekAhead.dismissed(*stage.presentation.current());
        stage.presentation.clear();
        stage.notchFree = false;
        stage.asked.clear();
        stage.clock.advance(2650ms);
        QCOMPARE(stage.weekAhead.brief()->failed, true);
        QCOMPARE(stage.weekAhead.briefMap().value("emptyTitle").toString(),
                 QStringLiteral("Couldn't reach your accounts"));
        QCOMPARE(stage.asked, QStringList{"tracked weekAhead ready"});
        stage.clock.advance(6s);
        QVERIFY(!stage.presentation.current());
        stage.notchFree = true;
        stage.clock.advance(3s);
        QCOMPARE(stage.presentation.current()->kind, ProactiveKind::weekAhead);
        QCOMPARE(stage.asked, (QStringList{"tracked weekAhead ready", "open", "chime", "tracked weekAhead shown"}));
    }
};

QTEST_GUILESS_MAIN(ProactiveWeekAheadAloneTest)
#include "ProactiveWeekAheadAloneTest.moc"
