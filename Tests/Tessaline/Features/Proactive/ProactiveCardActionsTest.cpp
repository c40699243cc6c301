// The card's buttons alone: what the primary button of each kind asks of
// the engine and the desktop, in order, and what a preview card leaves out.
#include "Tessaline/Features/Proactive/ProactiveCardActions.h"
#include "QuietCountdown.h"

#include <QtTest>

Q_DECLARE_METATYPE(Tessaline::ProactiveCandidate)

using namespace Tessaline;

namespace {

const QDateTime noon(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());

// A presentation showing the card and hooks writing down what they are
// asked, one line each.
struct Stage
{
    ProactiveCardCountdown countdown{nullptr, Testing::quietCountdown()};
    ProactivePresentation presentation{countdown, nullptr, nullptr, {}};
    QStringList asked;
    bool takesNotes = true;
    ProactiveCardActions actions{
        presentation,
        {.recordShown = [this](const ProactiveCandidate &card) { asked << "counted " + card.id; },
         .track = [this](ProactiveKind kind, const QString &outcome) {
             asked << "tracked " + ProactiveKinds::rawValue(kind) + ' ' + outcome;
         },
         .dismiss = [this](bool closeNotch) { asked << (closeNotch ? "dismissed, closing" : "dismissed"); },
         .startBrief = [this](const ProactiveCandidate &card) { asked << "brief " + card.id; },
         .draftFollowUp = [this] { asked << "follow-up"; },
         .suggestReply = [this] { asked << "reply"; },
         .endRecording = [this] { asked << "end recording"; },
         .feedbackGiven = [this] { asked << "feedback given"; },
         .detectedMeeting = [] { return std::optional(MeetingApp{QStringLiteral("zoom"), QStringLiteral("Zoom"), false, std::nullopt}); },
         .detectedTitle = [] { return std::optional(QStringLiteral("Standup")); },
         .notesReadyID = [] { return std::optional(QUuid::fromString(u"{6f1c2d9e-0000-4000-8000-000000000001}")); },
         .mailAccount = [] { return std::optional(QStringLiteral("ada@example.com")); },
         .calendar = [] { return CalendarDates(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()); },
         .close = [this] { asked << "close"; },
         .installUpdate = [this] { asked << "install"; },
         .openFeedback = [this] { asked << "feedback page"; },
         .takeNotes = [this](const MeetingApp &app, const std::optional<QString> &title) {
             asked << "take notes " + app.name + ' ' + title.value_or(QString());
             return takesNotes;
         },
         .openNotes = [this](const std::optional<QUuid> &note) {
             asked << "notes " + (note ? note->toString(QUuid::WithoutBraces) : QStringLiteral("page"));
         },
         .composeEvent = [this](const QString &title, const QDateTime &start, const QDateTime &end, const QString &notes) {
             asked << "event " + title + ' ' + start.toUTC().toString(Qt::ISODate) + ' ' + end.toUTC().toString(Qt::ISODate) + ' '
                          + notes;
         },
         .openURL = [this](const QUrl &url) { asked << "open " + url.toString(); },
         .openCalendarApplication = [this] { asked << "calendar application"; }}};

    void show(const ProactiveCandidate &card)
    {
        presentation.show(card, std::nullopt, 0, ProactivePresentation::Work::cleared);
    }
};

ProactiveCandidate cardOf(const QString &id, ProactiveKind kind, bool preview = false)
{
    ProactiveCandidate card;
    card.id = id;
    card.kind = kind;
    card.source = QStringLiteral("Tessaline");
    card.title = QStringLiteral("A card");
    card.expires = noon.addSecs(600);
    card.preview = preview;
    return card;
}

} // namespace

class ProactiveCardActionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void performAction_data()
    {
        QTest::addColumn<ProactiveCandidate>("card");
        QTest::addColumn<QStringList>("asked");

        QTest::newRow("update") << cardOf("update:2.1", ProactiveKind::update)
                                << QStringList{"counted update:2.1", "tracked update action", "dismissed, closing",
                                               "install"};
        QTest::newRow("update preview") << cardOf("update:2.1", ProactiveKind::update, true)
                                        << QStringList{"counted update:2.1", "tracked update action",
                                                       "dismissed, closing"};
        QTest::newRow("feedback") << cardOf("feedback:1", ProactiveKind::feedback)
                                  << QStringList{"counted feedback:1", "feedback given", "tracked feedback action",
                                                 "dismissed, closing", "feedback page"};
        QTest::newRow("feedback preview") << cardOf("feedback:1", ProactiveKind::feedback, true)
                                          << QStringList{"counted feedback:1", "tracked feedback action",
                                                         "dismissed, closing", "feedback page"};
        QTest::newRow("meeting: its brief") << cardOf("meeting:1", ProactiveKind::meeting)
                                            << QStringList{"brief meeting:1"};
        QTest::newRow("wrap-up: a follow-up") << cardOf("wrapup:1", ProactiveKind::wrapup) << QStringList{"follow-up"};
        QTest::newRow("nudge: a reply") << cardOf("nudge:1", ProactiveKind::nudge) << QStringList{"reply"};
        QTest::newRow("take notes") << cardOf("notetaker:1", ProactiveKind::notetaker)
                                    << QStringList{"tracked notetaker action", "dismissed", "take notes Zoom Standup"};
        QTest::newRow("take notes preview: the notch closes")
            << cardOf("notetaker:1", ProactiveKind::notetaker, true)
            << QStringList{"tracked notetaker action", "dismissed", "close"};
        QTest::newRow("notes ready") << cardOf("notes:1", ProactiveKind::notesReady)
                                     << QStringList{"tracked notesReady action", "dismissed, closing",
                                                    "notes 6f1c2d9e-0000-4000-8000-000000000001"};
        QTest::newRow("notes ready preview: the notes page")
            << cardOf("notes:1", ProactiveKind::notesReady, true)
            << QStringList{"tracked notesReady action", "dismissed, closing", "notes page"};
        QTest::newRow("the live card ends the recording") << cardOf("live:1", ProactiveKind::notetakerLive)
                                                          << QStringList{"end recording"};
        QTest::newRow("a focus card rebuilt from its id")
            << cardOf("focus:1772456400", ProactiveKind::focus)
            << QStringList{"tracked focus action", "counted focus:1772456400", "dismissed",
                           "event Focus time 2026-03-02T13:00:00Z 2026-03-02T15:00:00Z "};
        ProactiveCandidate dated = cardOf("date:1", ProactiveKind::dateFound);
        ProactiveMail mail;
        mail.id = QStringLiteral("m1");
        mail.sender = QStringLiteral("Orla Quince <orla@example.com>");
        dated.mails = {mail};
        dated.found = EmailDates::Found{QStringLiteral("Picnic"), QDateTime(QDate(2026, 3, 7), QTime(0, 0), QTimeZone::utc()),
                                         true};
        QTest::newRow("an all-day date at nine")
            << dated
            << QStringList{"tracked dateFound action", "counted date:1", "dismissed",
                           "event Picnic 2026-03-07T09:00:00Z 2026-03-07T10:00:00Z From an email by Orla Quince."};
        ProactiveCandidate flight = cardOf("flight:1", ProactiveKind::flight);
        flight.actionTitle = QStringLiteral("Check in");
        flight.flight = ProactiveFlight{};
        flight.flight->threadID = QStringLiteral("abc123");
        flight.flight->checkInURL = QUrl(QStringLiteral("https://checkin.example.com/zz123"));
        QTest::newRow("a flight's check-in")
            << flight
            << QStringList{"tracked flight action", "counted flight:1", "open https://checkin.example.com/zz123",
                           "dismissed, closing"};
        flight.actionTitle = QStringLiteral("View booking");
        QTest::newRow("a flight's mail")
            << flight
            << QStringList{"tracked flight action", "counted flight:1",
                           "open https://mail.google.com/mail/?authuser=ada@example.com#all/abc123",
                           "dismissed, closing"};
        QTest::newRow("a selection card has none") << cardOf("selection:1", ProactiveKind::selection) << QStringList{};
    }
    void performAction()
    {
        QFETCH(ProactiveCandidate, card);
        QFETCH(QStringList, asked);

        Stage stage;
        stage.actions.performAction();
        QCOMPARE(stage.asked, QStringList());
        stage.show(card);
        stage.actions.performAction();
        QCOMPARE(stage.asked, asked);
    }

    // Nothing takes the notes: the notch closes after the offer goes.
    void takeNotesUnanswered()
    {
        Stage stage;
        stage.takesNotes = false;
        stage.show(cardOf("notetaker:1", ProactiveKind::notetaker));
        stage.actions.performAction();
        QCOMPARE(stage.asked,
                 (QStringList{"tracked notetaker action", "dismissed", "take notes Zoom Standup", "close"}));
    }

    // A nudge's open button opens its thread; another card's opens nothing.
    void openAwaitingThread()
    {
        Stage stage;
        stage.show(cardOf("mail:1", ProactiveKind::email));
        stage.actions.openAwaitingThread();
        QCOMPARE(stage.asked, QStringList());
        ProactiveCandidate nudge = cardOf("nudge:thr1", ProactiveKind::nudge);
        nudge.awaiting = AwaitingReply{QStringLiteral("thr1"), QStringLiteral("msg1"), QStringLiteral("Bo"),
                                       QStringLiteral("bo@example.com"), QStringLiteral("Venue"), noon.addDays(-4)};
        stage.show(nudge);
        stage.actions.openAwaitingThread();
        QCOMPARE(stage.asked, (QStringList{"open https://mail.google.com/mail/?authuser=ada@example.com#all/thr1",
                                           "tracked nudge open"}));
    }

    // A brief loading holds the button; a join link not allowed joins
    // nothing.
    void heldButtons()
    {
        Stage stage;
        stage.show(cardOf("meeting:1", ProactiveKind::meeting));
        stage.presentation.setLoading(true);
        stage.actions.performAction();
        QCOMPARE(stage.asked, QStringList());

        ProactiveCandidate meeting = cardOf("meeting:2", ProactiveKind::meeting);
        ProactiveEvent event;
        event.id = QStringLiteral("evt");
        event.start = noon.addSecs(120);
        event.end = noon.addSecs(1920);
        event.joinURL = QUrl(QStringLiteral("https://join.invalid.example/abc"));
        meeting.events = {event};
        stage.show(meeting);
        stage.actions.joinMeeting();
        QCOMPARE(stage.asked, QStringList());
        stage.presentation.setCurrent(std::nullopt);
        event.joinURL = QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"));
        meeting.events = {event};
        stage.show(meeting);
        stage.actions.joinMeeting();
        QCOMPARE(stage.asked, (QStringList{"counted meeting:2", "open https://meet.google.com/abc-defg-hij",
                                           "tracked meeting join", "dismissed, closing"}));
    }
};

QTEST_GUILESS_MAIN(ProactiveCardActionsTest)
#include "ProactiveCardActionsTest.moc"
