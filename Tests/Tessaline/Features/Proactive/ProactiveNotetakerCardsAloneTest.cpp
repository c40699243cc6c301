// The notetaker's cards alone, over a real presentation, ask voice and
// notetaker on a manual clock: which shown cards a take-notes offer replaces,
// the live card's hiding while it is pointed at, and the notes outcome.
#include "ManualClock.h"
#include "QuietCountdown.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"
#include "Tessaline/Features/Proactive/ProactiveNotetakerCards.h"

#include <QtTest>

using namespace Tessaline;
using Testing::ManualClock;
using namespace std::chrono_literals;

namespace {

const QDateTime ten(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());
const MeetingApp meet{QStringLiteral("Firefox#7"), QStringLiteral("Firefox"), true, QStringLiteral("Google Meet")};

// The cards over a presentation whose engine hooks write down what they
// are asked: a card presented, the shown card dismissed.
struct Stage
{
    ManualClock clock{ten};
    ProactiveCardCountdown countdown{&clock, Testing::quietCountdown()};
    int opens = 0;
    ProactivePresentation presentation{countdown, nullptr, nullptr, {.open = [this] { ++opens; }, .chime = {}, .describe = {}}};
    ProactiveAskVoice voice;
    Notetaker notetaker{clock};
    QList<ProactiveEvent> events;
    QStringList asked;
    ProactiveNotetakerCards cards{
        &clock, presentation, &voice,
        {.present =
             [this](const ProactiveCandidate &card) {
                 asked << "presented " + card.source + " | " + card.title + " | " + card.detail;
                 presentation.show(card, std::nullopt, 15, ProactivePresentation::Work::cleared);
             },
         .dismiss =
             [this](bool closeNotch) {
                 if (!presentation.current())
                     return;
                 const ProactiveCandidate card = *presentation.current();
                 asked << (closeNotch ? "dismissed, closing" : "dismissed");
                 presentation.clear();
                 cards.dismissed(card);
             },
         .events = [this]() -> const QList<ProactiveEvent> & { return events; }}};

    Stage() { cards.setNotetaker(&notetaker); }

    void show(ProactiveKind kind)
    {
        ProactiveCandidate card;
        card.id = QStringLiteral("shown");
        card.kind = kind;
        card.title = QStringLiteral("Shown");
        card.expires = ten.addSecs(600);
        presentation.show(card, std::nullopt, 15, ProactivePresentation::Work::cleared);
    }
};

ProactiveEvent eventOf(const QString &title, const QDateTime &start, const QDateTime &end)
{
    ProactiveEvent event;
    event.id = title;
    event.title = title;
    event.start = start;
    event.end = end;
    return event;
}

} // namespace

class ProactiveNotetakerCardsAloneTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offer_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("asked");

        const QString offer = QStringLiteral("presented Google Meet | Take notes for \u201CDesign review\u201D? | ")
                              + ProactiveNotetakerCards::takeNotesDetail;
        QTest::newRow("nothing shown") << QString() << QStringList{offer};
        QTest::newRow("a mail card gives way") << "mail" << QStringList{"dismissed", offer};
        QTest::newRow("a result stays") << "result" << QStringList();
        QTest::newRow("a brief loading stays") << "loading" << QStringList();
        QTest::newRow("a selection stays") << "selection" << QStringList();
        QTest::newRow("the live card stays") << "live" << QStringList();
    }
    // A detected call offers to take notes, titled by the timed event under
    // way (the nearest start wins), unless the user works with the shown card.
    void offer()
    {
        QFETCH(QString, shown);
        QFETCH(QStringList, asked);

        Stage stage;
        stage.events = {eventOf(QStringLiteral("Early review"), ten.addSecs(-3600), ten.addSecs(1800)),
                        eventOf(QStringLiteral("Design review"), ten.addSecs(300), ten.addSecs(3600))};
        if (shown == QLatin1String("mail"))
            stage.show(ProactiveKind::email);
        if (shown == QLatin1String("result")) {
            stage.show(ProactiveKind::meeting);
            stage.presentation.setResult(QStringLiteral("The brief."));
        }
        if (shown == QLatin1String("loading")) {
            stage.show(ProactiveKind::meeting);
            stage.presentation.setLoading(true);
        }
        if (shown == QLatin1String("selection"))
            stage.show(ProactiveKind::selection);
        if (shown == QLatin1String("live"))
            stage.show(ProactiveKind::notetakerLive);

        stage.cards.presentMeetingDetected(meet, stage.cards.currentEventTitle(ten));
        QCOMPARE(stage.asked, asked);
        QCOMPARE(stage.cards.detectedMeeting().has_value(), !asked.isEmpty());
        if (!asked.isEmpty()) {
            QCOMPARE(stage.cards.detectedTitle(), std::optional<QString>(QStringLiteral("Design review")));
            QCOMPARE(stage.presentation.current()->expires, ten.addSecs(120));
            // The call ended: the offer goes with the notch.
            stage.cards.meetingEnded();
            QCOMPARE(stage.asked.last(), QStringLiteral("dismissed, closing"));
        }
    }

    // The live card opens the notch without a countdown; pointed at, it
    // stays past its delay and goes a second after the pointer leaves. A
    // second call while it shows only opens the notch again.
    void liveCardHides()
    {
        Stage stage;
        stage.cards.presentNotetakerLive(true);
        QVERIFY(!stage.presentation.current());
        stage.notetaker.setPhase(Notetaker::Phase::recording);
        QSignalSpy changed(&stage.cards, &ProactiveNotetakerCards::notetakerChanged);
        stage.cards.presentNotetakerLive(true);
        QCOMPARE(stage.presentation.current()->kind, ProactiveKind::notetakerLive);
        QCOMPARE(stage.presentation.current()->title, QStringLiteral("Meeting recording"));
        QCOMPARE(stage.opens, 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(stage.cards.notetakerPhase(), QStringLiteral("recording"));
        QCOMPARE(stage.cards.notetakerConsent(), QStringLiteral("Let everyone know you\u2019re taking notes."));
        stage.cards.presentNotetakerLive(true);
        QCOMPARE(stage.opens, 2);

        stage.presentation.setHovered(true);
        stage.clock.advance(9s);
        QCOMPARE(stage.asked, QStringList());
        stage.presentation.setHovered(false);
        stage.clock.advance(1s);
        QCOMPARE(stage.asked, QStringList{"dismissed, closing"});
        QVERIFY(!stage.presentation.current());
    }

    void notesReady_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("asked");

        QTest::newRow("ready: its first sentence")
            << QString() << int(MeetingNote::Status::ready) << "We agreed on the budget. Ann follows up."
            << QStringList{"presented Notes | Budget review | We agreed on the budget."};
        QTest::newRow("ready without a summary")
            << QString() << int(MeetingNote::Status::ready) << QString()
            << QStringList{"presented Notes | Budget review | Summary, decisions, and next steps are saved in Notes."};
        QTest::newRow("failed: its error") << QString() << int(MeetingNote::Status::failed) << QString()
                                           << QStringList{"presented Notes | Notes need another try | No transcript."};
        QTest::newRow("the live card gives way")
            << "live" << int(MeetingNote::Status::ready) << "Done."
            << QStringList{"dismissed", "presented Notes | Budget review | Done."};
        QTest::newRow("another card stays") << "mail" << int(MeetingNote::Status::ready) << "Done." << QStringList();
    }
    void notesReady()
    {
        QFETCH(QString, shown);
        QFETCH(int, status);
        QFETCH(QString, summary);
        QFETCH(QStringList, asked);

        Stage stage;
        if (shown == QLatin1String("live"))
            stage.show(ProactiveKind::notetakerLive);
        if (shown == QLatin1String("mail"))
            stage.show(ProactiveKind::email);
        MeetingNote note;
        note.id = QUuid::fromString(u"{6f1c2d9e-0000-4000-8000-000000000002}");
        note.title = QStringLiteral("Budget review");
        note.status = MeetingNote::Status(status);
        note.summary = summary;
        if (note.status == MeetingNote::Status::failed)
            note.error = QStringLiteral("No transcript.");
        stage.cards.presentNotesReady(note);
        QCOMPARE(stage.asked, asked);
        QCOMPARE(stage.cards.notesReadyID(), asked.isEmpty() ? std::optional<QUuid>() : std::optional(note.id));
    }
};

QTEST_GUILESS_MAIN(ProactiveNotetakerCardsAloneTest)
#include "ProactiveNotetakerCardsAloneTest.moc"
