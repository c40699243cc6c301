// The workspace cards' decisions, on a manual clock: the event colours, the
// typing-in and its plans, the held buttons, the write road, each card's
// enable rule, the texts of the lists, the reply's reveal and voice button,
// the meeting-note links and where a clicked link or file goes.
#include "ManualClock.h"
#include "WorkspaceFixtures.h"

#include "Tessaline/Conversation/Widgets/AppleNoteWidgets.h"
#include "Tessaline/Conversation/Widgets/CalendarWidgets.h"
#include "Tessaline/Conversation/Widgets/DocumentWidgets.h"
#include "Tessaline/Conversation/Widgets/DraftTyping.h"
#include "Tessaline/Conversation/Widgets/EmailWidgets.h"
#include "Tessaline/Conversation/Widgets/FileListWidgets.h"
#include "Tessaline/Conversation/Widgets/GoogleSurface.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetOpener.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesLink.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <ctime>
#include <memory>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

const QTimeZone london("Europe/London");

// A host on the test's clock, motion on unless asked.
struct Stage
{
    ManualClock clock;
    WidgetHost host;
    RecordingConversation conversation;
    // What each write was asked, in order.
    QStringList writes;

    explicit Stage(bool reduceMotion = false)
    {
        host.setClock(&clock);
        host.setReduceMotion(reduceMotion);
    }

    // A write that records its arguments and answers `sentence` 1 s later.
    template<typename... Args>
    auto writeAnswering(const QString &sentence)
    {
        return [this, sentence](Args... args) {
            const QStringList parts{describe(args)...};
            writes << parts.join(QLatin1Char('|'));
            return answerLater(&clock, 1s, sentence);
        };
    }

    static QString describe(const QString &text) { return text; }
    static QString describe(const std::optional<QString> &text) { return text.value_or(QStringLiteral("<none>")); }
};

CalendarComposePayload eventDraft(Stage &stage, const QString &answer = QStringLiteral("Created \"Dentist\"."))
{
    CalendarComposePayload payload;
    payload.icon = WidgetIcon::app(WidgetIcon::Mark::appleCalendar);
    payload.title = QStringLiteral("Dentist");
    payload.timing = *CalendarEventTiming::make(QStringLiteral("2026-10-26T09:00:00Z"),
                                                QStringLiteral("2026-10-26T09:45:00Z"), london);
    payload.notes = QStringLiteral("Bring the form");
    payload.heading = QStringLiteral("New event");
    payload.calendarName = QStringLiteral("Home");
    payload.saveTitle = QStringLiteral("Save");
    payload.workingLabel = QStringLiteral("Adding");
    payload.doneLabel = QStringLiteral("Added");
    payload.successPrefix = QStringLiteral("Created \"");
    payload.create = stage.writeAnswering<QString, QString, std::optional<QString>, std::optional<QString>>(answer);
    payload.conversation = &stage.conversation;
    return payload;
}

EmailComposePayload mailDraft(Stage &stage, bool isReply, const QString &answer = QStringLiteral("Sent to ada@example.com"))
{
    EmailComposePayload payload;
    payload.to = {QStringLiteral("ada@example.com")};
    payload.subject = QStringLiteral("Lunch");
    payload.body = QStringLiteral("Shall we meet at noon?");
    payload.isReply = isReply;
    payload.send = stage.writeAnswering<QString, QString, QString>(answer);
    payload.conversation = &stage.conversation;
    return payload;
}

AppleNoteDraftPayload noteDraft(Stage &stage, AppleNoteDraftPayload::Mode mode, const QString &title, const QString &body,
                                const QString &answer = QStringLiteral("Created \"Groceries\"."))
{
    AppleNoteDraftPayload payload;
    payload.mode = std::move(mode);
    payload.title = title;
    payload.body = body;
    payload.save = stage.writeAnswering<QString, QString>(answer);
    payload.conversation = &stage.conversation;
    return payload;
}

// Advances the clock past the pause and every step of the typing-in.
void typeIn(ManualClock &clock)
{
    clock.advance(3s);
}

} // namespace

class WorkspaceWidgetsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        WidgetOpener::setOpener({});
        WidgetOpener::setRevealer({});
    }

    // Event colours.

    void eventColourKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qsizetype>("index");
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("Work") << QStringLiteral("Work") << qsizetype(1);
        QTest::newRow("work") << QStringLiteral("work") << qsizetype(1);
        QTest::newRow("WORK") << QStringLiteral("WORK") << qsizetype(1);
        QTest::newRow("long name, past 2^24") << QStringLiteral("Holidays in United Kingdom") << qsizetype(4);
        QTest::newRow("accents") << QStringLiteral("Ünïcödé Kalender") << qsizetype(1);
        // U+10400 lower-cases to U+10428; over UTF-16 units both would be 3.
        QTest::newRow("Deseret capital") << QString::fromUcs4(U"\U00010400") << qsizetype(0);
        QTest::newRow("Deseret small") << QString::fromUcs4(U"\U00010428") << qsizetype(0);
        // Outside the BMP and caseless; over UTF-16 units it would be 0.
        QTest::newRow("mathematical A") << QString::fromUcs4(U"\U0001D400bc") << qsizetype(5);
        // Full case mapping: İ becomes i and a combining dot.
        QTest::newRow("dotted capital I") << QStringLiteral("\u0130stanbul") << qsizetype(5);
    }
    void eventColourKeys()
    {
        QFETCH(QString, key);
        QFETCH(qsizetype, index);
        QCOMPARE(GSurface::eventColorIndex(key), index);
        QCOMPARE(GSurface::eventColor(key), GSurface::eventColors().at(index));
    }

    void theSurfaceColours()
    {
        const QList<QColor> &colours = GSurface::eventColors();
        QCOMPARE(colours.size(), 6);
        QCOMPARE(colours.first(), QColor::fromRgbF(0.012f, 0.608f, 0.898f));
        QCOMPARE(colours.last(), QColor::fromRgbF(0.475f, 0.333f, 0.282f));
        QCOMPARE(GSurface::base(), QColor::fromRgbF(0.122f, 0.122f, 0.122f));
        QCOMPARE(GSurface::blue(), QColor::fromRgbF(0.541f, 0.706f, 0.972f));
    }

    // Typing-in.

    void typingPlans_data()
    {
        QTest::addColumn<bool>("reveal");
        QTest::addColumn<qsizetype>("characters");
        QTest::addColumn<qsizetype>("steps");
        QTest::addColumn<qsizetype>("chunk");
        QTest::addColumn<double>("delayMs");
        QTest::addColumn<qsizetype>("chunks");
        QTest::newRow("one") << false << qsizetype(1) << qsizetype(1) << qsizetype(1) << 13.0 << qsizetype(1);
        QTest::newRow("20 at 13 ms") << false << qsizetype(20) << qsizetype(20) << qsizetype(1) << 13.0 << qsizetype(20);
        QTest::newRow("38 still 13 ms") << false << qsizetype(38) << qsizetype(38) << qsizetype(1) << 13.0
                                        << qsizetype(38);
        QTest::newRow("39 at 0.5/39") << false << qsizetype(39) << qsizetype(39) << qsizetype(1) << 500.0 / 39
                                      << qsizetype(39);
        QTest::newRow("60 at 0.5/60") << false << qsizetype(60) << qsizetype(60) << qsizetype(1) << 500.0 / 60
                                      << qsizetype(60);
        QTest::newRow("61 in 31 steps of 2") << false << qsizetype(61) << qsizetype(60) << qsizetype(2) << 500.0 / 60
                                             << qsizetype(31);
        QTest::newRow("120 in 60 of 2") << false << qsizetype(120) << qsizetype(60) << qsizetype(2) << 500.0 / 60
                                        << qsizetype(60);
        QTest::newRow("150 in 50 of 3") << false << qsizetype(150) << qsizetype(60) << qsizetype(3) << 500.0 / 60
                                        << qsizetype(50);
        QTest::newRow("reveal 10") << true << qsizetype(10) << qsizetype(10) << qsizetype(1) << 30.0 << qsizetype(10);
        QTest::newRow("reveal 200 in 50 of 4") << true << qsizetype(200) << qsizetype(60) << qsizetype(4) << 30.0
                                               << qsizetype(50);
    }
    void typingPlans()
    {
        QFETCH(bool, reveal);
        QFETCH(qsizetype, characters);
        QFETCH(qsizetype, steps);
        QFETCH(qsizetype, chunk);
        QFETCH(double, delayMs);
        QFETCH(qsizetype, chunks);
        const TypingPlan plan = reveal ? TypingPlan::reveal(characters) : TypingPlan::typing(characters);
        QCOMPARE(plan.steps, steps);
        QCOMPARE(plan.chunk, chunk);
        QCOMPARE(plan.chunks(), chunks);
        QVERIFY2(std::abs(toSeconds(plan.delay) * 1000 - delayMs) < 1e-6, qPrintable(QString::number(toSeconds(plan.delay))));
    }

    void charactersAreWhatTheUserSees_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::newRow("combining acute") << QStringLiteral("he\u0301llo") << qsizetype(5);
        QTest::newRow("skin tone") << QString::fromUcs4(U"ok \U0001F44D\U0001F3FD") << qsizetype(4);
        QTest::newRow("flag") << QString::fromUcs4(U"\U0001F1EC\U0001F1E7!") << qsizetype(2);
        QTest::newRow("family") << QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467") << qsizetype(1);
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << qsizetype(3);
    }
    void charactersAreWhatTheUserSees()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        const QStringList characters = DraftTyping::characters(text);
        QCOMPARE(characters.size(), count);
        QCOMPARE(characters.join(QString()), text);
    }

    void aTextTypesInOnTheClock()
    {
        ManualClock clock;
        QStringList seen;
        QString field;
        DraftTyping typing(DraftTyping::Style::typing,
                           {{QString::fromUcs4(U"ne\u0301e \U0001F44D\U0001F3FD"), [&] { return field; },
                             [&](const QString &text) {
                                 field = text;
                                 seen << text;
                             }}},
                           &clock, [] { return false; });
        typing.start();
        clock.advance(319ms);
        QVERIFY(seen.isEmpty());
        clock.advance(1ms);
        QCOMPARE(seen, QStringList{QStringLiteral("n")});
        // One user-perceived character every 13 ms: the accent comes with
        // its letter, the thumb with its tone.
        clock.advance(13ms);
        QCOMPARE(seen.last(), QStringLiteral("ne\u0301"));
        clock.advance(39ms);
        QCOMPARE(seen.last(), QString::fromUcs4(U"ne\u0301e \U0001F44D\U0001F3FD"));
        QVERIFY(typing.isRunning());
        clock.advance(13ms);
        QVERIFY(typing.isFinished());
        QCOMPARE(seen.size(), 5);
        QCOMPARE(clock.pendingCount(), 0);
    }

    void anEditStopsOnlyItsField()
    {
        ManualClock clock;
        QString title;
        QString notes;
        DraftTyping typing(DraftTyping::Style::typing,
                           {{QStringLiteral("Dentist appointment"), [&] { return title; },
                             [&](const QString &text) { title = text; }},
                            {QStringLiteral("Bring the form"), [&] { return notes; },
                             [&](const QString &text) { notes = text; }}},
                           &clock, [] { return false; });
        typing.start();
        clock.advance(320ms + 2 * 13ms);
        QCOMPARE(title, QStringLiteral("Den"));
        title = QStringLiteral("Dr Lee");
        clock.advance(2s);
        QCOMPARE(title, QStringLiteral("Dr Lee"));
        QCOMPARE(notes, QStringLiteral("Bring the form"));
        QVERIFY(typing.isFinished());
    }

    void cancellingCompletesTheFields_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("editFirst");
        QTest::newRow("during the pause") << 100 << false;
        QTest::newRow("while typing") << 360 << false;
        QTest::newRow("after an edit") << 360 << true;
    }
    void cancellingCompletesTheFields()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, editFirst);
        ManualClock clock;
        QString title;
        QString notes = QStringLiteral("kept");
        QString empty = QStringLiteral("untouched");
        int finished = 0;
        DraftTyping typing(DraftTyping::Style::typing,
                           {{QStringLiteral("Dentist appointment"), [&] { return title; },
                             [&](const QString &text) { title = text; }},
                            {QString(), [&] { return empty; }, [&](const QString &text) { empty = text; }},
                            {QStringLiteral("Bring the form"), [&] { return notes; },
                             [&](const QString &text) { notes = text; }}},
                           &clock, [] { return false; });
        connect(&typing, &DraftTyping::finished, this, [&] { ++finished; });
        typing.start();
        clock.advance(std::chrono::milliseconds(afterMs));
        if (editFirst)
            title = QStringLiteral("Mine");
        typing.cancel();
        QCOMPARE(title, editFirst ? QStringLiteral("Mine") : QStringLiteral("Dentist appointment"));
        QCOMPARE(notes, QStringLiteral("Bring the form"));
        // An empty proposal leaves its field alone.
        QCOMPARE(empty, QStringLiteral("untouched"));
        QCOMPARE(finished, 1);
        QCOMPARE(clock.pendingCount(), 0);
        // It ran once: starting again types nothing.
        notes = QStringLiteral("edited later");
        typing.start();
        clock.advance(2s);
        QCOMPARE(notes, QStringLiteral("edited later"));
    }

    void reduceMotionSetsWholeTexts()
    {
        ManualClock clock;
        QStringList seen;
        QString field;
        bool reduce = true;
        DraftTyping typing(DraftTyping::Style::typing,
                           {{QStringLiteral("Dentist"), [&] { return field; },
                             [&](const QString &text) {
                                 field = text;
                                 seen << text;
                             }}},
                           &clock, [&] { return reduce; });
        typing.start();
        clock.advance(319ms);
        QVERIFY(seen.isEmpty());
        clock.advance(1ms);
        QCOMPARE(seen, QStringList{QStringLiteral("Dentist")});
        QVERIFY(typing.isFinished());
    }

    void aSecondShowingTypesNothing()
    {
        Stage stage;
        CalendarComposeModel card(eventDraft(stage), &stage.host);
        // All four fields are empty and Save is off during the pause.
        card.setShown(true);
        stage.clock.advance(300ms);
        QVERIFY(card.title().isEmpty() && card.start().isEmpty() && card.end().isEmpty() && card.notes().isEmpty());
        QVERIFY(!card.canAdd());
        // Hidden while typing: the rest is there at once.
        stage.clock.advance(40ms);
        card.setShown(false);
        QCOMPARE(card.title(), QStringLiteral("Dentist"));
        QCOMPARE(card.start(), QStringLiteral("Mon 26 Oct, 09:00"));
        QCOMPARE(card.end(), QStringLiteral("Mon 26 Oct, 09:45"));
        QCOMPARE(card.notes(), QStringLiteral("Bring the form"));
        QVERIFY(card.canAdd());
        card.setTitle(QStringLiteral("Dentist (Dr Lee)"));
        card.setShown(true);
        typeIn(stage.clock);
        QCOMPARE(card.title(), QStringLiteral("Dentist (Dr Lee)"));
        QCOMPARE(stage.clock.pendingCount(), 0);
    }

    void aRevealLeftUnfinishedRunsAgain()
    {
        Stage stage;
        ScriptedReplyVoice voice;
        voice.body = QStringLiteral("Shall we meet at noon?");
        EmailComposePayload payload = mailDraft(stage, true);
        payload.replyVoice = voice.hooks();
        EmailComposeModel card(payload, &stage.host);
        QVERIFY(card.isRevealingReply());
        card.setShown(true);
        stage.clock.advance(320ms + 30ms);
        QCOMPARE(card.body(), QStringLiteral("Sh"));
        card.setShown(false);
        QVERIFY(card.isRevealingReply());
        QCOMPARE(voice.calls, QStringList{QStringLiteral("cancel")});
        QVERIFY(!card.canSend());
        card.setShown(true);
        stage.clock.advance(320ms);
        QCOMPARE(card.body(), QStringLiteral("S"));
        stage.clock.advance(2s);
        QVERIFY(!card.isRevealingReply());
        QCOMPARE(card.body(), QStringLiteral("Shall we meet at noon?"));
        QVERIFY(card.canSend());
    }

    void theReplyRevealStopsAtAnEdit()
    {
        Stage stage;
        ScriptedReplyVoice voice;
        voice.body = QStringLiteral("Shall we meet at noon?");
        EmailComposePayload payload = mailDraft(stage, true);
        payload.replyVoice = voice.hooks();
        EmailComposeModel card(payload, &stage.host);
        card.setShown(true);
        // Each chunk waits 30 ms; Send and the voice wait for the reveal.
        stage.clock.advance(320ms + 3 * 30ms);
        QCOMPARE(card.body(), QStringLiteral("Shal"));
        QVERIFY(!card.canSend());
        QVERIFY(!card.voiceButtonEnabled());
        const int before = stage.conversation.interactions;
        card.setBody(QStringLiteral("Shal I call you?"));
        QVERIFY(!card.isRevealingReply());
        QCOMPARE(card.body(), QStringLiteral("Shal I call you?"));
        QCOMPARE(voice.body, QStringLiteral("Shal I call you?"));
        // The voice's change of the body counts as an interaction.
        QCOMPARE(stage.conversation.interactions, before + 1);
        stage.clock.advance(2s);
        QCOMPARE(card.body(), QStringLiteral("Shal I call you?"));
        QCOMPARE(card.displayedReplyBody(), QStringLiteral("Shal I call you?"));
        QVERIFY(card.canSend());
        QVERIFY(card.voiceButtonEnabled());
        // Recipients and subject of a reply are there from the start and
        // stay read-only.
        QCOMPARE(card.to(), QStringLiteral("ada@example.com"));
        QVERIFY(!card.headerEditable());
    }

    // The held buttons.

    void theButtonsWaitForTheTypingIn()
    {
        Stage stage;
        CalendarComposeModel event(eventDraft(stage), &stage.host);
        EmailComposeModel mail(mailDraft(stage, false), &stage.host);
        AppleNoteDraftModel note(noteDraft(stage, AppleNoteDraftPayload::Mode::create(std::nullopt),
                                           QStringLiteral("Groceries"), QStringLiteral("Milk, eggs")),
                                 &stage.host);
        event.setShown(true);
        mail.setShown(true);
        note.setShown(true);
        // What a press needs is typed in before the rest is: the buttons
        // still wait for the rest.
        stage.clock.advance(320ms + 150ms);
        QCOMPARE(note.title(), QStringLiteral("Groceries"));
        QVERIFY(!note.text().isEmpty() && note.text() != QStringLiteral("Milk, eggs"));
        QVERIFY(!note.canSave());
        note.save();
        stage.clock.advance(150ms);
        QCOMPARE(mail.to(), QStringLiteral("ada@example.com"));
        QVERIFY(!mail.body().isEmpty() && mail.body() != QStringLiteral("Shall we meet at noon?"));
        QVERIFY(!mail.canSend());
        mail.send();
        stage.clock.advance(300ms);
        QVERIFY(event.editedTiming() && event.title() == QStringLiteral("Dentist"));
        QVERIFY(event.typing()->isRunning());
        QVERIFY(!event.canAdd());
        event.add();
        QVERIFY(stage.writes.isEmpty());
        QCOMPARE(event.statusKind(), QStringLiteral("idle"));
        typeIn(stage.clock);
        QVERIFY(event.canAdd() && mail.canSend() && note.canSave());
        QCOMPARE(mail.subject(), QStringLiteral("Lunch"));
        QCOMPARE(mail.body(), QStringLiteral("Shall we meet at noon?"));
    }

    // The write road.

    void theWriteRoad_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("withMessage");
        QTest::addColumn<bool>("cardGoes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << "Created \"Dentist\" on Mon 26 Oct, 09:00." << true << false << "done" << "Added";
        QTest::newRow("another sentence")
            << "Calendar access is not granted, so the event was not created." << true << false << "failed"
            << "Calendar access is not granted, so the event was not created.";
        QTest::newRow("prefix is case-sensitive") << "created \"Dentist\"." << true << false << "failed"
                                                  << "created \"Dentist\".";
        QTest::newRow("card gone meanwhile") << "Created \"Dentist\"." << true << true << "" << "";
        QTest::newRow("no assistant message") << "Created \"Dentist\"." << false << false << "done" << "Added";
    }
    void theWriteRoad()
    {
        QFETCH(QString, answer);
        QFETCH(bool, withMessage);
        QFETCH(bool, cardGoes);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        Stage stage(true);
        const QUuid atPress = QUuid::createUuid();
        stage.conversation.current = withMessage ? std::optional<QUuid>(atPress) : std::nullopt;
        auto card = std::make_unique<CalendarComposeModel>(eventDraft(stage, answer), &stage.host);
        card->setShown(true);
        typeIn(stage.clock);
        card->setTitle(QStringLiteral("  Dentist  "));
        QVERIFY(card->canAdd());
        const int before = stage.conversation.interactions;

        card->add();
        // Working at once: locked, Save off, and a second press writes
        // nothing more.
        QCOMPARE(card->statusKind(), QStringLiteral("working"));
        QCOMPARE(card->statusText(), QStringLiteral("Adding"));
        QVERIFY(card->isLocked() && !card->canAdd());
        card->add();
        QCOMPARE(stage.writes,
                 QStringList{QStringLiteral("  Dentist  |2026-10-26T09:00:00Z|2026-10-26T09:45:00Z|Bring the form")});
        // The conversation moves on before the answer comes.
        stage.conversation.current = QUuid::createUuid();
        if (cardGoes)
            card.reset();
        stage.clock.advance(1s);

        if (card) {
            QCOMPARE(card->statusKind(), kind);
            QCOMPARE(card->statusText(), text);
            QCOMPARE(card->isLocked(), kind == QLatin1String("done"));
            QCOMPARE(card->canAdd(), kind == QLatin1String("failed"));
            QCOMPARE(card->showsNotes(), true);
        }
        // The press, the second press and the answer count as interactions.
        QCOMPARE(stage.conversation.interactions, before + 3);
        if (withMessage)
            QCOMPARE(stage.conversation.saves, (QList<std::pair<QString, QUuid>>{{answer, atPress}}));
        else
            QVERIFY(stage.conversation.saves.isEmpty());
    }

    void theOtherCardsTakeTheSameRoad_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("working");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("delete, deleted") << "delete" << "Deleted \"Standup\"." << "Deleting" << "done" << "Deleted";
        QTest::newRow("delete, gone") << "delete" << "That event isn't in Calendar any more." << "Deleting"
                                      << "failed" << "That event isn't in Calendar any more.";
        QTest::newRow("mail, sent") << "mail" << "Sent to ada@example.com" << "Sending" << "done" << "Sent";
        QTest::newRow("mail, failed") << "mail" << "Gmail isn't connected." << "Sending" << "failed"
                                      << "Gmail isn't connected.";
        QTest::newRow("new note") << "create" << "Created \"Groceries\"." << "Saving" << "done" << "Saved";
        QTest::newRow("note addition") << "append" << "Added to \"Groceries\"." << "Adding" << "done" << "Added";
        QTest::newRow("note, either prefix") << "create" << "Added to \"Groceries\"." << "Saving" << "done"
                                             << "Saved";
        QTest::newRow("note, failed") << "append" << "Couldn't find a note called Groceries." << "Adding"
                                      << "failed" << "Couldn't find a note called Groceries.";
    }
    void theOtherCardsTakeTheSameRoad()
    {
        QFETCH(QString, card);
        QFETCH(QString, answer);
        QFETCH(QString, working);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        Stage stage(true);
        std::unique_ptr<WidgetDraftModel> model;
        std::function<void()> press;
        std::function<bool()> canPress;
        ScriptedReplyVoice voice;
        if (card == QLatin1String("delete")) {
            CalendarDeletePayload payload;
            payload.title = QStringLiteral("Standup");
            payload.when = QStringLiteral("Tue 3 Mar, 09:00 – 09:15");
            payload.calendarName = QStringLiteral("Work");
            payload.deleteEvent = stage.writeAnswering<>(answer);
            payload.conversation = &stage.conversation;
            auto *remove = new CalendarDeleteModel(payload, &stage.host);
            press = [remove] { remove->remove(); };
            canPress = [remove] { return remove->canDelete(); };
            model.reset(remove);
        } else if (card == QLatin1String("mail")) {
            voice.body = QStringLiteral("Shall we meet at noon?");
            EmailComposePayload payload = mailDraft(stage, true, answer);
            payload.replyVoice = voice.hooks();
            auto *mail = new EmailComposeModel(payload, &stage.host);
            press = [mail] { mail->send(); };
            canPress = [mail] { return mail->canSend(); };
            model.reset(mail);
        } else {
            const bool append = card == QLatin1String("append");
            auto *note = new AppleNoteDraftModel(
                noteDraft(stage,
                          append ? AppleNoteDraftPayload::Mode::append(QStringLiteral("Groceries"))
                                 : AppleNoteDraftPayload::Mode::create(QStringLiteral("Home")),
                          QStringLiteral("Groceries"), QStringLiteral("Milk"), answer),
                &stage.host);
            press = [note] { note->save(); };
            canPress = [note] { return note->canSave(); };
            model.reset(note);
        }
        model->setShown(true);
        typeIn(stage.clock);
        QVERIFY(canPress());
        press();
        QCOMPARE(model->statusKind(), QStringLiteral("working"));
        QCOMPARE(model->statusText(), working);
        QVERIFY(!canPress());
        press();
        QCOMPARE(stage.writes.size(), 1);
        stage.clock.advance(1s);
        QCOMPARE(model->statusKind(), kind);
        QCOMPARE(model->statusText(), text);
        QCOMPARE(canPress(), kind == QLatin1String("failed"));
        if (card == QLatin1String("mail")) {
            // The voice is off while sending and on again only after a failure.
            QCOMPARE(voice.calls, (QStringList{QStringLiteral("editable 0"),
                                               QStringLiteral("editable %1").arg(int(kind == "failed"))}));
            QCOMPARE(stage.writes.first(), QStringLiteral("ada@example.com|Lunch|Shall we meet at noon?"));
        }
        if (card == QLatin1String("append"))
            QCOMPARE(stage.writes.first(), QStringLiteral("|Milk"));
        if (card == QLatin1String("create"))
            QCOMPARE(stage.writes.first(), QStringLiteral("Groceries|Milk"));
    }

    // Enable rules.

    void theEventDraftsRule_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("canAdd");
        QTest::newRow("as typed in") << "Dentist" << "Mon 26 Oct, 09:00" << "Mon 26 Oct, 09:45" << true;
        QTest::newRow("blank title") << " \t " << "Mon 26 Oct, 09:00" << "Mon 26 Oct, 09:45" << false;
        QTest::newRow("a line break is a title") << "\n" << "Mon 26 Oct, 09:00" << "Mon 26 Oct, 09:45" << true;
        QTest::newRow("weekday off") << "Dentist" << "Tue 26 Oct, 09:00" << "Mon 26 Oct, 09:45" << false;
        QTest::newRow("no end") << "Dentist" << "Mon 26 Oct, 09:00" << "" << false;
        QTest::newRow("end first") << "Dentist" << "Mon 26 Oct, 10:00" << "Mon 26 Oct, 09:45" << false;
        QTest::newRow("ISO start") << "Dentist" << "2026-10-26T08:00:00Z" << "Mon 26 Oct, 09:45" << true;
        QTest::newRow("date and time") << "Dentist" << "2026-10-26 08:30" << "Mon 26 Oct, 09:45" << true;
    }
    void theEventDraftsRule()
    {
        QFETCH(QString, title);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, canAdd);
        Stage stage(true);
        CalendarComposeModel card(eventDraft(stage), &stage.host);
        card.setShown(true);
        typeIn(stage.clock);
        card.setTitle(title);
        card.setStart(start);
        card.setEnd(end);
        QCOMPARE(card.canAdd(), canAdd);
        // The dot follows the calendar's name, whatever its case.
        QCOMPARE(card.calendarColor(), GSurface::eventColor(QStringLiteral("HOME")));
    }

    void theMailDraftsRule_data()
    {
        QTest::addColumn<bool>("sendEnabled");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("canSend");
        QTest::newRow("typed in") << true << "ada@example.com" << "Lunch" << "Noon?" << true;
        QTest::newRow("preview card") << false << "ada@example.com" << "Lunch" << "Noon?" << false;
        QTest::newRow("blank recipient") << true << " \t" << "Lunch" << "Noon?" << false;
        QTest::newRow("recipient of a line break") << true << "\n" << "Lunch" << "Noon?" << true;
        QTest::newRow("blank body") << true << "ada@example.com" << "Lunch" << " \n\t" << false;
        QTest::newRow("no subject") << true << "ada@example.com" << "" << "Noon?" << true;
    }
    void theMailDraftsRule()
    {
        QFETCH(bool, sendEnabled);
        QFETCH(QString, to);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(bool, canSend);
        Stage stage(true);
        EmailComposePayload payload = mailDraft(stage, false);
        payload.sendEnabled = sendEnabled;
        EmailComposeModel card(payload, &stage.host);
        card.setShown(true);
        typeIn(stage.clock);
        card.setTo(to);
        card.setSubject(subject);
        card.setBody(body);
        QCOMPARE(card.canSend(), canSend);
    }

    void theNoteDraftsRule_data()
    {
        QTest::addColumn<bool>("append");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("new, title only") << false << "Groceries" << "" << true;
        QTest::newRow("new, text only") << false << "" << "Milk" << true;
        QTest::newRow("new, blank") << false << " " << "\n\t" << false;
        QTest::newRow("addition, text") << true << "" << "Milk" << true;
        QTest::newRow("addition, blank text") << true << "Groceries" << " \n" << false;
    }
    void theNoteDraftsRule()
    {
        QFETCH(bool, append);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, canSave);
        Stage stage(true);
        AppleNoteDraftModel card(noteDraft(stage,
                                           append ? AppleNoteDraftPayload::Mode::append(QStringLiteral("Groceries"))
                                                  : AppleNoteDraftPayload::Mode::create(std::nullopt),
                                           QString(), QString()),
                                 &stage.host);
        card.setShown(true);
        typeIn(stage.clock);
        card.setTitle(title);
        card.setText(text);
        QCOMPARE(card.canSave(), canSave);
    }

    void noteTypingAndPlaces_data()
    {
        QTest::addColumn<bool>("append");
        QTest::addColumn<std::optional<QString>>("folder");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("title");
        QTest::newRow("new note") << false << std::optional<QString>() << "Notes" << "New note" << "Groceries";
        QTest::newRow("in a folder") << false << std::optional<QString>("Work") << "Notes \u00B7 Work" << "New note"
                                     << "Groceries";
        QTest::newRow("addition") << true << std::optional<QString>() << "Adding to \u201CGroceries\u201D"
                                  << "Add to note" << "";
    }
    void noteTypingAndPlaces()
    {
        QFETCH(bool, append);
        QFETCH(std::optional<QString>, folder);
        QFETCH(QString, place);
        QFETCH(QString, heading);
        QFETCH(QString, title);
        Stage stage;
        AppleNoteDraftModel card(noteDraft(stage,
                                           append ? AppleNoteDraftPayload::Mode::append(QStringLiteral("Groceries"))
                                                  : AppleNoteDraftPayload::Mode::create(folder),
                                           QStringLiteral("Groceries"), QStringLiteral("Milk, eggs")),
                                 &stage.host);
        QCOMPARE(card.place(), place);
        QCOMPARE(card.heading(), heading);
        card.setShown(true);
        typeIn(stage.clock);
        // An addition types only its text: the title names the note.
        QCOMPARE(card.title(), title);
        QCOMPARE(card.text(), QStringLiteral("Milk, eggs"));
    }

    // The reply voice.

    void theVoiceButton_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("working");
        QTest::addColumn<QString>("heard");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("cyan");
        QTest::addColumn<QString>("line");
        QTest::newRow("ready") << false << false << "" << std::optional<QString>() << "Speak changes" << "mic.fill"
                               << true << false << "";
        QTest::newRow("listening") << true << false << "" << std::optional<QString>() << "Done" << "stop.fill" << true
                                   << true << "Listening…";
        QTest::newRow("hearing") << true << false << "make it shorter" << std::optional<QString>() << "Done"
                                 << "stop.fill" << true << true << "make it shorter";
        QTest::newRow("working") << false << true << "" << std::optional<QString>() << "Writing…" << "mic.fill"
                                 << false << false << "Updating reply…";
        QTest::newRow("failed") << false << false << "" << std::optional<QString>("Couldn't hear anything.")
                                << "Speak changes" << "mic.fill" << true << false << "Couldn't hear anything.";
    }
    void theVoiceButton()
    {
        QFETCH(bool, listening);
        QFETCH(bool, working);
        QFETCH(QString, heard);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(bool, enabled);
        QFETCH(bool, cyan);
        QFETCH(QString, line);
        Stage stage(true);
        ScriptedReplyVoice voice;
        voice.body = QStringLiteral("Shall we meet at noon?");
        EmailComposePayload payload = mailDraft(stage, true);
        payload.replyVoice = voice.hooks();
        EmailComposeModel card(payload, &stage.host);
        card.setShown(true);
        typeIn(stage.clock);
        QSignalSpy state(&card, &EmailComposeModel::stateChanged);
        voice.set(listening, working, heard, error);
        QVERIFY(!state.isEmpty());
        QCOMPARE(card.voiceTitle(), title);
        QCOMPARE(card.voiceSymbol(), symbol);
        QCOMPARE(card.voiceButtonEnabled(), enabled);
        QCOMPARE(card.voiceColor(), cyan ? QColor::fromRgbF(0.392f, 0.824f, 1.0f) : GSurface::textSecondary());
        QCOMPARE(card.voiceStatusLine(), line);
        // Listening or working locks the fields and Send.
        QCOMPARE(card.isLocked(), listening || working);
        QCOMPARE(card.canSend(), !listening && !working);
        card.toggleVoice();
        if (enabled)
            QCOMPARE(voice.calls, QStringList{listening ? QStringLiteral("stop") : QStringLiteral("start tap")});
        else
            QVERIFY(voice.calls.isEmpty());
    }

    void theVoiceButtonWaitsForTheSend()
    {
        Stage stage(true);
        ScriptedReplyVoice voice;
        voice.body = QStringLiteral("Shall we meet at noon?");
        EmailComposePayload payload = mailDraft(stage, true);
        payload.replyVoice = voice.hooks();
        auto card = std::make_unique<EmailComposeModel>(payload, &stage.host);
        card->setShown(true);
        typeIn(stage.clock);
        card->send();
        QVERIFY(!card->voiceButtonEnabled());
        stage.clock.advance(1s);
        QVERIFY(card->isDone());
        QVERIFY(!card->voiceButtonEnabled());
        // A card that goes drops the voice's dictation.
        card.reset();
        QCOMPARE(voice.calls.last(), QStringLiteral("cancel"));
    }

    // Texts of the lists.

    void countLines()
    {
        CalendarReadPayload events;
        QCOMPARE(CalendarReadModel(events).countLine(), QStringLiteral("No events"));
        events.events = {{QStringLiteral("a"), QStringLiteral("Standup"), QStringLiteral("Tue 3 Mar"),
                          QStringLiteral("09:00 – 09:15"), QStringLiteral("Work")}};
        QCOMPARE(CalendarReadModel(events).countLine(), QStringLiteral("1 event"));
        for (int i = 1; i < 12; ++i)
            events.events << CalendarReadPayload::Event{QString::number(i), QStringLiteral("e"), {}, {}, {}};
        QCOMPARE(CalendarReadModel(events).countLine(), QStringLiteral("12 events"));

        DriveResultsPayload results;
        results.noun = QStringLiteral("meeting");
        QCOMPARE(DriveResultsModel(results).countLine(), QStringLiteral("No matches"));
        results.files = {{QStringLiteral("1"), QStringLiteral("Planning"), QStringLiteral("Zoom"),
                          QStringLiteral("9:05 AM"), QStringLiteral("https://example.com"), {}}};
        QCOMPARE(DriveResultsModel(results).countLine(), QStringLiteral("1 meeting"));
        results.files << results.files.first() << results.files.first();
        QCOMPARE(DriveResultsModel(results).countLine(), QStringLiteral("3 meetings"));

        QCOMPARE(FileRowText::count(0), QStringLiteral("\u2014 0 items"));
        QCOMPARE(FileRowText::count(1), QStringLiteral("\u2014 1 item"));
        QCOMPARE(FileRowText::count(12), QStringLiteral("\u2014 12 items"));
    }

    void eventRowsTakeTheirCalendarsColour()
    {
        const auto colour = [](std::optional<QString> calendar, const QString &title) {
            return CalendarReadModel::accent({QStringLiteral("id"), title, {}, {}, std::move(calendar)});
        };
        QCOMPARE(colour(QStringLiteral("Work"), QStringLiteral("A")), colour(QStringLiteral("WORK"), QStringLiteral("B")));
        // Without a calendar the title is the key; an empty name is the empty key.
        QCOMPARE(colour(std::nullopt, QStringLiteral("Family")), GSurface::eventColor(QStringLiteral("family")));
        QCOMPARE(colour(QString(), QStringLiteral("Family")), GSurface::eventColors().first());
        QVERIFY(colour(QString(), QStringLiteral("Family")) != colour(std::nullopt, QStringLiteral("Family")));
    }

    void glyphs_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("glyph");
        QTest::newRow("pdf") << "pdf" << "doc.richtext";
        QTest::newRow("image") << "image" << "photo";
        QTest::newRow("doc") << "doc" << "doc.text";
        QTest::newRow("sheet") << "sheet" << "tablecells";
        QTest::newRow("code") << "code" << "chevron.left.forwardslash.chevron.right";
        QTest::newRow("text") << "text" << "doc.plaintext";
        QTest::newRow("archive") << "archive" << "archivebox";
        QTest::newRow("other") << "other" << "doc";
        QTest::newRow("PDF") << "PDF" << "doc";
        QTest::newRow("empty") << "" << "doc";
    }
    void glyphs()
    {
        QFETCH(QString, category);
        QFETCH(QString, glyph);
        QCOMPARE(FileRowText::glyph(category), glyph);
    }

    void sizes_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << "en_US" << qint64(0) << "Zero KB";
        QTest::newRow("one byte") << "en_US" << qint64(1) << "1 KB";
        QTest::newRow("499 bytes") << "en_US" << qint64(499) << "1 KB";
        QTest::newRow("1.5 KB") << "en_US" << qint64(1500) << "2 KB";
        QTest::newRow("under a megabyte") << "en_US" << qint64(999'499) << "999 KB";
        QTest::newRow("rounds to a megabyte") << "en_US" << qint64(999'500) << "1 MB";
        QTest::newRow("12.3 MB") << "en_US" << qint64(12'340'000) << "12.3 MB";
        QTest::newRow("trailing zero dropped") << "en_US" << qint64(5'000'000) << "5 MB";
        QTest::newRow("rounds to a gigabyte") << "en_US" << qint64(999'960'000) << "1 GB";
        QTest::newRow("1.23 GB") << "en_US" << qint64(1'234'567'890) << "1.23 GB";
        QTest::newRow("1.5 GB") << "en_US" << qint64(1'500'000'000) << "1.5 GB";
        QTest::newRow("no terabytes") << "en_US" << qint64(12'345'000'000'000) << "12,345 GB";
        QTest::newRow("German decimals") << "de_DE" << qint64(1'234'567'890) << "1,23 GB";
        QTest::newRow("German groups") << "de_DE" << qint64(12'345'000'000'000) << "12.345 GB";
        QTest::newRow("negative") << "en_US" << qint64(-5) << "Zero KB";
    }
    void sizes()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(FileRowText::size(bytes), text);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<QString>("text");
        // Now is 10:00 on 5 January 2026 in New York (15:00 UTC).
        const auto utc = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); };
        QTest::newRow("earlier today") << "en_US" << utc(2026, 1, 5, 14, 5) << "9:05 AM";
        QTest::newRow("yesterday evening in New York") << "en_US" << utc(2026, 1, 5, 3, 0) << "4 Jan";
        QTest::newRow("later this year") << "en_US" << utc(2026, 6, 1, 12, 0) << "1 Jun";
        QTest::newRow("an earlier year") << "en_US" << utc(2025, 12, 31, 12, 0) << "31 Dec 2025";
        QTest::newRow("German month") << "de_DE" << utc(2025, 3, 2, 12, 0) << "2 März 2025";
        QTest::newRow("the afternoon") << "en_US" << utc(2026, 1, 5, 18, 30) << "1:30 PM";
    }
    void dates()
    {
        QFETCH(QString, locale);
        QFETCH(QDateTime, modified);
        QFETCH(QString, text);
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        tzset();
        const auto restore = qScopeGuard([&] {
            qputenv("TZ", zone);
            tzset();
        });
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(FileRowText::date(modified, QDateTime(QDate(2026, 1, 5), QTime(15, 0), Qt::UTC)), text);
    }

    void workspaceKindsAskForTheirHints_data()
    {
        using Hint = std::optional<double>;
        QTest::addColumn<NotchWidget>("widget");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Hint>("width");
        QTest::addColumn<Hint>("height");
        QTest::addColumn<bool>("replaces");
        FileListPayload three;
        for (int i = 0; i < 3; ++i)
            three.items << FileListPayload::Item{QUuid::createUuid(), QStringLiteral("a"), {}, {}, 0, {}};
        FileListPayload ten = three;
        for (int i = 0; i < 7; ++i)
            ten.items << three.items.first();
        QTest::newRow("event draft") << NotchWidget::make(CalendarComposePayload{}) << "CalendarComposePayload"
                                     << Hint() << Hint() << false;
        QTest::newRow("delete") << NotchWidget::make(CalendarDeletePayload{}) << "CalendarDeletePayload" << Hint()
                                << Hint() << false;
        QTest::newRow("event list") << NotchWidget::make(CalendarReadPayload{}) << "CalendarReadPayload" << Hint()
                                    << Hint() << true;
        QTest::newRow("results") << NotchWidget::make(DriveResultsPayload{}) << "DriveResultsPayload" << Hint()
                                 << Hint() << true;
        QTest::newRow("mail") << NotchWidget::make(EmailComposePayload{}) << "EmailComposePayload" << Hint() << Hint()
                              << false;
        QTest::newRow("note") << NotchWidget::make(AppleNoteDraftPayload{}) << "AppleNoteDraftPayload" << Hint()
                              << Hint() << false;
        QTest::newRow("three files") << NotchWidget::make(three) << "FileListPayload" << Hint(560) << Hint(220) << true;
        QTest::newRow("ten files") << NotchWidget::make(ten) << "FileListPayload" << Hint(560) << Hint(390) << true;
    }
    void workspaceKindsAskForTheirHints()
    {
        using Hint = std::optional<double>;
        QFETCH(NotchWidget, widget);
        QFETCH(QString, kind);
        QFETCH(Hint, width);
        QFETCH(Hint, height);
        QFETCH(bool, replaces);
        QCOMPARE(widget.kind, kind);
        QCOMPARE(widget.preferredWidth, width);
        QCOMPARE(widget.preferredHeight, height);
        QCOMPARE(widget.replacesRepeats, replaces);
        QVERIFY(!widget.hidesSearchInput);
    }

    // Links and files.

    void meetingNoteLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("opens");
        const QString id = QStringLiteral("6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13");
        QTest::newRow("a note") << QStringLiteral("tessaline-meeting:") + id << true << true;
        QTest::newRow("lower-case id") << QStringLiteral("tessaline-meeting:") + id.toLower() << true << true;
        QTest::newRow("no id") << "tessaline-meeting:minutes" << true << false;
        QTest::newRow("braced id") << QStringLiteral("tessaline-meeting:{%1}").arg(id) << true << false;
        QTest::newRow("the web") << "https://example.com/" + id << false << false;
        QTest::newRow("no scheme") << id << false << false;
    }
    void meetingNoteLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, handled);
        QFETCH(bool, opens);
        QList<QUuid> opened;
        MeetingNotesLink::open() = [&](const QUuid &note) { opened << note; };
        const auto reset = qScopeGuard([] { MeetingNotesLink::open() = {}; });
        QCOMPARE(MeetingNotesLink::handle(QUrl(link)), handled);
        QCOMPARE(opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(MeetingNotesLink::link(opened.first()).toString().toLower(), link.toLower());
        // Without the hook a note link is still taken, and nothing opens.
        MeetingNotesLink::open() = {};
        QCOMPARE(MeetingNotesLink::handle(QUrl(link)), handled);
    }

    void resultRowsOpenOnlyTheWeb_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("toDesktop");
        QTest::addColumn<bool>("toHandler");
        QTest::newRow("https") << "https://docs.example.com/d/1" << true << false;
        QTest::newRow("http") << "http://intranet.example.com/notes" << true << false;
        QTest::newRow("meeting note") << "tessaline-meeting:6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13" << false << true;
        QTest::newRow("a file") << "file:///home/person/.bashrc" << false << false;
        QTest::newRow("a script") << "javascript:alert(1)" << false << false;
        QTest::newRow("another app") << "vscode://file/etc/passwd" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("malformed") << "https://exa mple.com/%zz" << false << false;
    }
    void resultRowsOpenOnlyTheWeb()
    {
        QFETCH(QString, url);
        QFETCH(bool, toDesktop);
        QFETCH(bool, toHandler);
        QList<QUrl> opened;
        WidgetOpener::setOpener([&](const QUrl &link) {
            opened << link;
            return true;
        });
        QList<QUrl> handled;
        RecordingConversation conversation;
        DriveResultsPayload payload;
        payload.files = {{QStringLiteral("row"), QStringLiteral("Planning"), QStringLiteral("Zoom"),
                          QStringLiteral("9:05 AM"), url, {}}};
        payload.handleLink = [&](const QUrl &link) {
            if (link.scheme() != MeetingNotesLink::scheme)
                return false;
            handled << link;
            return true;
        };
        payload.conversation = &conversation;
        DriveResultsModel results(payload);
        results.open(QStringLiteral("row"));
        QCOMPARE(conversation.interactions, 1);
        QCOMPARE(opened.size(), toDesktop ? 1 : 0);
        QCOMPARE(handled.size(), toHandler ? 1 : 0);
        if (toDesktop)
            QCOMPARE(opened.first(), QUrl(url));
    }

    void hoverFollowsThePointer()
    {
        DriveResultsPayload payload;
        payload.files = {{QStringLiteral("a"), {}, {}, {}, {}, {}}, {QStringLiteral("b"), {}, {}, {}, {}, {}}};
        DriveResultsModel results(payload);
        results.hover(QStringLiteral("a"), true);
        // The next row's entry may come before the first one's exit.
        results.hover(QStringLiteral("b"), true);
        results.hover(QStringLiteral("a"), false);
        QCOMPARE(results.hovered(), QStringLiteral("b"));
        const int hovered = results.rows()->roleNames().key("hovered");
        QCOMPARE(results.rows()->data(results.rows()->index(1), hovered).toBool(), true);
        QCOMPARE(results.rows()->data(results.rows()->index(0), hovered).toBool(), false);
        results.hover(QStringLiteral("b"), false);
        QVERIFY(results.hovered().isEmpty());
    }

    void openNeverStartsAProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<bool>("revealed");
        QTest::newRow("a document") << "report.pdf" << false << false;
        QTest::newRow("an executable") << "install.sh" << true << true;
        QTest::newRow("a desktop entry") << "tool.desktop" << false << true;
        QTest::newRow("a desktop entry in capitals") << "TOOL.DESKTOP" << false << true;
    }
    void openNeverStartsAProgram()
    {
        QFETCH(QString, name);
        QFETCH(bool, executable);
        QFETCH(bool, revealed);
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("content");
        file.close();
        if (executable)
            QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
        QList<QUrl> opened;
        QStringList shown;
        WidgetOpener::setOpener([&](const QUrl &link) {
            opened << link;
            return true;
        });
        WidgetOpener::setRevealer([&](const QString &at) { shown << at; });
        RecordingConversation conversation;
        FileListPayload payload;
        const QUuid id = QUuid::createUuid();
        payload.items = {{id, name, path, QStringLiteral("other"), 7, QDateTime::currentDateTimeUtc()}};
        payload.conversation = &conversation;
        FileListModel list(payload);
        list.open(id.toString(QUuid::WithoutBraces));
        QCOMPARE(conversation.interactions, 1);
        QCOMPARE(shown, revealed ? QStringList{path} : QStringList());
        QCOMPARE(opened, revealed ? QList<QUrl>() : QList<QUrl>{QUrl::fromLocalFile(path)});
        list.attach(id.toString(QUuid::WithoutBraces));
        QCOMPARE(conversation.dropped, QList<QList<QUrl>>{{QUrl::fromLocalFile(path)}});
    }
};

QTEST_MAIN(WorkspaceWidgetsTest)
#include "WorkspaceWidgetsTest.moc"
