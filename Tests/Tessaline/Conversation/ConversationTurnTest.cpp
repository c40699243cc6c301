// The conversation over the real backend client against the loopback
// backend: a typed question goes out over "/v1/chat" with the turn's tools, a
// tool call is answered by the tool's handler, whose widget lands under the
// answer, and the final answer and "turn_done" close the turn; a failed turn
// shows its line and reports itself.
#include "BackendWorld.h"
#include "CalendarFolder.h"
#include "FakeChat.h"
#include "FakeNetworkPathMonitor.h"
#include "SpeechRig.h"
#include "RecordingAnalyticsSink.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Features/Memory/MemoryStore.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Platform/Linux/IcsCalendarStore.h"
#include "Drawing/ReduceMotion.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesSearch.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"
#include "Tessaline/Tools/LocalTools.h"

#include "PdfFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Log = RecordingAnalyticsSink::Log;

namespace {

constexpr int waitMs = 10000;

std::unique_ptr<AnalyticsSink> recording(std::shared_ptr<Log> &log)
{
    auto sink = std::make_unique<RecordingAnalyticsSink>();
    log = sink->log;
    return sink;
}

// The draft card of a note, as the notes tool shows it.
struct NoteDraftCard
{
    static QString kindName() { return QStringLiteral("NoteDraftCard"); }
    QString title;
    QQuickItem *makeContent(QQuickItem *) const { return nullptr; }
};

// The handler of "create_apple_note" for these tests: it shows the draft and
// tells the model so.
QCoro::Task<QString> draftNote(QByteArray arguments, ToolContext context)
{
    const QJsonObject input = QJsonDocument::fromJson(arguments).object();
    const QString title = input.value(QLatin1StringView("title")).toString();
    context.emit(AgentEvent::widget(NotchWidget::make(NoteDraftCard{title})));
    co_return QStringLiteral("The user can see the draft of the note “") + title + QStringLiteral("” and can save it.");
}

ToolSpec noteTool(const ToolTurn &)
{
    ToolSpec tool;
    tool.definitionJSON = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"name", "create_apple_note"},
                                  {"description", "Drafts a new note in Apple Notes for the user to save."},
                                  {"input_schema", QJsonObject{{"type", "object"}}}})
            .toJson(QJsonDocument::Compact));
    tool.handler = [](QByteArray arguments, ToolContext context) {
        return draftNote(std::move(arguments), std::move(context));
    };
    return tool;
}

// The signed-in account against the loopback backend and the conversation
// over it, with no provider of its own: every turn runs over a BackendClient.
struct World
{
    BackendWorld world;
    Testing::SpeechRig speech{world.clock};
    std::shared_ptr<Log> log;
    ProductAnalytics analytics{world.defaults, world.clock, ProductAnalytics::Services{}, recording(log)};
    FakeNetworkPathMonitor path;
    Connectivity connectivity{path};
    ReduceMotion reduceMotion;
    MemoryStore memory;
    FocusTimerManager focusTimer{world.clock};
    CalendarFolder calendarFolder;
    CalendarService calendar{std::make_shared<Platform::IcsCalendarStore>(calendarFolder.path(), world.defaults, world.clock)};
    std::unique_ptr<ConversationViewModel> conversation;

    World()
    {
        DefaultsKey::registerDefaults(world.defaults);
        world.signIn(QStringLiteral("person@example.com"));
        conversation = std::make_unique<ConversationViewModel>(
            focusTimer, memory, calendar,
            ConversationViewModel::Services{world.clock, world.defaults, analytics, world.auth, world.http,
                                            connectivity, reduceMotion, speech.engines()});
    }

    void ask(const QString &text)
    {
        conversation->setInputText(text);
        conversation->send();
    }

    [[nodiscard]] bool waitForTurnEnd()
    {
        return QTest::qWaitFor([this] { return !conversation->isStreaming(); }, waitMs);
    }

    FakeChatSession *chat()
    {
        if (!QTest::qWaitFor([this] { return !world.backend.chatSessions().isEmpty(); }, waitMs))
            return nullptr;
        return world.backend.chatSessions().last();
    }

    [[nodiscard]] QStringList trackedNames() const { return log->trackedNames(); }
};

QStringList toolNames(const QJsonObject &sendFrame)
{
    QStringList names;
    for (const QJsonValue &tool : sendFrame.value("tools").toArray())
        names << tool.toObject().value("name").toString();
    return names;
}

} // namespace

class ConversationTurnTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aQuestionWithAToolCallBuildsTheAnswer()
    {
        World w;
        w.world.defaults.setBool(AppleNotesPreference::enabledKey, true);
        w.conversation->tools().add(QStringLiteral("create_apple_note"), noteTool);
        w.world.backend.enqueueChat(
            ChatScript::asked()
                .send(ChatFrames::turnStarted(QStringLiteral("conv-42")))
                .send(ChatFrames::status(QStringLiteral("Checking connected apps…")))
                .send(ChatFrames::textDelta(QStringLiteral("Let me draft that.")))
                .send(ChatFrames::toolCall(QStringLiteral("call-1"), QStringLiteral("create_apple_note"),
                                           QJsonObject{{"title", "Groceries"}, {"body", "Milk, eggs"}}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::finalAnswer(QStringLiteral("Here’s a draft of your note.")))
                .send(ChatFrames::turnDone()));

        w.ask(QStringLiteral("Make a note of milk and eggs"));
        QVERIFY(w.conversation->isStreaming());
        QVERIFY(w.waitForTurnEnd());

        // The transcript: the question, then the answer with the tool's card.
        const QList<ChatMessage> &messages = w.conversation->messages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).role, ChatRole::user);
        QCOMPARE(messages.at(0).text, QStringLiteral("Make a note of milk and eggs"));
        const ChatMessage &answer = messages.at(1);
        QCOMPARE(answer.role, ChatRole::assistant);
        QCOMPARE(answer.text, QStringLiteral("Here’s a draft of your note."));
        QVERIFY(!answer.isStreaming);
        QCOMPARE(answer.widgets.size(), 1);
        QCOMPARE(answer.widgets.first().kind, QStringLiteral("NoteDraftCard"));
        QCOMPARE(w.conversation->conversationID().value_or(QString()), QStringLiteral("conv-42"));
        QVERIFY(!w.conversation->activityStatus());
        QVERIFY(!w.conversation->errorText());
        QCOMPARE(w.conversation->displayMode(), ConversationDisplayMode::result);

        // What the backend saw: the question with the wired tools only, and
        // the tool's answer.
        FakeChatSession *chat = w.chat();
        QVERIFY(chat);
        QTRY_VERIFY_WITH_TIMEOUT(chat->isClosed(), waitMs);
        QCOMPARE(chat->clientCloseCode(), 1001);
        QCOMPARE(chat->receivedTypes(), (QStringList{"hello", "send", "tool_result"}));
        const QJsonObject send = chat->receivedOfType(QStringLiteral("send")).first();
        QCOMPARE(send.value("message").toString(), QStringLiteral("Make a note of milk and eggs"));
        QCOMPARE(send.value("timezone").toString(), QStringLiteral("UTC"));
        QCOMPARE(toolNames(send), QStringList{"create_apple_note"});
        QCOMPARE(send.value("tools").toArray().first().toObject().value("activity_label").toString(),
                 QStringLiteral("Drafting the note…"));
        const QJsonObject result = chat->receivedOfType(QStringLiteral("tool_result")).first();
        QCOMPARE(result.value("call_id").toString(), QStringLiteral("call-1"));
        QCOMPARE(result.value("content").toString(),
                 QStringLiteral("The user can see the draft of the note “Groceries” and can save it."));

        // The product events of the turn, the notes tool counting as an
        // integration.
        QCOMPARE(w.trackedNames(), (QStringList{"Assistant Request Started", "Integration Used",
                                                "Assistant Request Completed"}));
        const auto tracked = w.log->tracked();
        QCOMPARE(tracked.at(1).properties.value("provider").toString(), QStringLiteral("applenotes"));
        QCOMPARE(tracked.at(2).properties.value("outcome").toString(), QStringLiteral("completed"));
        QCOMPARE(tracked.at(2).properties.value("operation_id").toString(),
                 answer.id.toString(QUuid::WithoutBraces).toLower());

        // The next question continues the backend's conversation.
        w.world.backend.enqueueChat(ChatScript::asked().send(ChatFrames::finalAnswer(QStringLiteral("Saved."))).send(
            ChatFrames::turnDone()));
        w.ask(QStringLiteral("Thanks"));
        QVERIFY(w.waitForTurnEnd());
        const QJsonObject next = w.world.backend.chatSessions().last()->receivedOfType(QStringLiteral("send")).first();
        QCOMPARE(next.value("conversation_id").toString(), QStringLiteral("conv-42"));
        QCOMPARE(w.conversation->messages().last().text, QStringLiteral("Saved."));
    }

    // The local tools as the delegate wires them: a chart, a layout tool and
    // a remembered fact in one turn, each answered with its own sentence,
    // the widgets under the answer in the order they came, and the fact in
    // the memory file and in the next turn's question.
    void localToolsAnswerInOneTurn()
    {
        World w;
        LocalTools::wire(w.conversation->tools(), {.clock = w.world.clock,
                                                   .conversation = w.conversation.get(),
                                                   .weather = nullptr,
                                                   .images = nullptr,
                                                   .files = nullptr,
                                                   .calendar = nullptr,
                                                   .notes = nullptr,
                                                   .meetingNotes = {},
                                                   .workspace = nullptr,
                                                   .screenCapture = {}});
        w.world.backend.enqueueChat(
            ChatScript::asked()
                .send(ChatFrames::textDelta(QStringLiteral("Here you go.")))
                .send(ChatFrames::toolCall(QStringLiteral("call-1"), QStringLiteral("show_bars"),
                                           QJsonObject{{"title", "Runs"},
                                                       {"labels", QJsonArray{"Mon", "Tue", "Wed"}},
                                                       {"values", QJsonArray{5, 8, "3 km"}}}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::toolCall(QStringLiteral("call-2"), QStringLiteral("show_table"),
                                           QJsonObject{{"title", "Shoes"},
                                                       {"columns", QJsonArray{"Model", "Weight"}},
                                                       {"rows", QJsonArray{QJsonArray{"Pegasus", "285 g"}}}}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::toolCall(QStringLiteral("call-3"), QStringLiteral("remember_fact"),
                                           QJsonObject{{"fact", "Prefers metric units"}}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::finalAnswer(QStringLiteral("Tuesday was your longest run.")))
                .send(ChatFrames::turnDone()));

        w.ask(QStringLiteral("Remember that I prefer metric units, and chart my runs"));
        QVERIFY(w.waitForTurnEnd());
        FakeChatSession *chat = w.chat();
        QVERIFY(chat);
        QVERIFY2(chat->mismatches().isEmpty(), qPrintable(chat->mismatches().join(", ")));
        const QStringList offered = toolNames(chat->receivedOfType(QStringLiteral("send")).first());
        for (const char *name : {"show_bars", "show_table", "remember_fact", "start_focus_timer"})
            QVERIFY2(offered.contains(QString::fromLatin1(name)), name);
        QVERIFY(!offered.contains(QStringLiteral("forget_fact")));
        const QList<QJsonObject> results = chat->receivedOfType(QStringLiteral("tool_result"));
        QCOMPARE(results.size(), 3);
        QCOMPARE(results.at(0).value("content").toString(),
                 QStringLiteral("Showing 3 bars to the user, highest is Tue. They can read the chart and its headline — "
                                "say what the shape MEANS rather than listing the values back."));
        QCOMPARE(results.at(1).value("content").toString(),
                 QStringLiteral("Showing a 1×2 table to the user. They can read it — say what it means or which option "
                                "you would pick, rather than listing the cells back."));
        QCOMPARE(results.at(2).value("content").toString(), QStringLiteral("Remembered."));
        for (const QJsonObject &result : results)
            QVERIFY(!result.contains("is_error"));

        const ChatMessage &answer = w.conversation->messages().last();
        QCOMPARE(answer.text, QStringLiteral("Tuesday was your longest run."));
        QCOMPARE(answer.widgets.size(), 2);
        QCOMPARE(answer.widgets.at(0).kind, QStringLiteral("BarsPayload"));
        QCOMPARE(answer.widgets.at(1).kind, QStringLiteral("TablePayload"));

        QFile file(w.memory.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto stored = MemoryStore::decode(file.readAll());
        QVERIFY(stored && stored->size() == 1);
        QCOMPARE(stored->first().text, QStringLiteral("Prefers metric units"));

        w.world.backend.enqueueChat(
            ChatScript::asked().send(ChatFrames::finalAnswer(QStringLiteral("Noted."))).send(ChatFrames::turnDone()));
        w.ask(QStringLiteral("How far is a marathon?"));
        QVERIFY(w.waitForTurnEnd());
        const QJsonObject next = w.world.backend.chatSessions().last()->receivedOfType(QStringLiteral("send")).first();
        QCOMPARE(next.value("memory_facts").toArray(), QJsonArray{"Prefers metric units"});
        QVERIFY(!toolNames(next).contains(QStringLiteral("remember_fact")));
    }

    // With a meeting note stored, a question about the last meeting offers
    // the meeting tools, and "read_meeting_notes" answers the model with the
    // stored note in full.
    void meetingNotesAnswerInOneTurn()
    {
        World w;
        QTemporaryDir folder;
        MeetingNotesStore store(folder.path());
        MeetingNote note;
        note.id = QUuid::createUuid();
        note.title = QStringLiteral("Pricing sync");
        note.app = QStringLiteral("Zoom");
        note.startedAt = w.world.clock.wallNow().addSecs(-3600);
        note.endedAt = note.startedAt.addSecs(1800);
        note.status = MeetingNote::Status::ready;
        note.summary = QStringLiteral("We agreed on the new prices.");
        note.decisions = {QStringLiteral("Raise the base plan to 12 euros")};
        note.lines = {{MeetingNote::Speaker::others, 0, QStringLiteral("Shall we raise it?")},
                      {MeetingNote::Speaker::me, 15, QStringLiteral("Yes, to 12 euros.")}};
        store.save(note);
        LocalTools::wire(w.conversation->tools(), {.clock = w.world.clock,
                                                   .conversation = w.conversation.get(),
                                                   .weather = nullptr,
                                                   .images = nullptr,
                                                   .files = nullptr,
                                                   .calendar = nullptr,
                                                   .notes = nullptr,
                                                   .meetingNotes = [&store] { return store.notes(); },
                                                   .workspace = nullptr,
                                                   .screenCapture = {}});
        w.conversation->hasMeetingNotes = [&store] { return !store.notes().isEmpty(); };
        w.world.backend.enqueueChat(
            ChatScript::asked()
                .send(ChatFrames::toolCall(QStringLiteral("call-1"), QStringLiteral("read_meeting_notes"),
                                           QJsonObject{{"id", "latest"}}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::finalAnswer(QStringLiteral("You raised the base plan to 12 euros.")))
                .send(ChatFrames::turnDone()));

        w.ask(QStringLiteral("What did we decide in my last meeting?"));
        QVERIFY(w.waitForTurnEnd());
        FakeChatSession *chat = w.chat();
        QVERIFY(chat);
        QVERIFY2(chat->mismatches().isEmpty(), qPrintable(chat->mismatches().join(", ")));
        const QStringList offered = toolNames(chat->receivedOfType(QStringLiteral("send")).first());
        QVERIFY(offered.contains(QStringLiteral("search_meeting_notes")));
        QVERIFY(offered.contains(QStringLiteral("read_meeting_notes")));
        const QList<QJsonObject> results = chat->receivedOfType(QStringLiteral("tool_result"));
        QCOMPARE(results.size(), 1);
        const QString content = results.first().value("content").toString();
        QCOMPARE(content, MeetingNotesSearch::fullText(note, MeetingNotesSearch::readLimit, w.world.clock.wallNow()));
        QVERIFY(content.contains(QStringLiteral("[00:15] You: Yes, to 12 euros.")));
        QCOMPARE(w.conversation->messages().last().text, QStringLiteral("You raised the base plan to 12 euros."));
    }

    // Dropped PDFs wait as their bytes; the question sends the text of the
    // one that has text, and leaves out the one with nothing to read.
    void aDroppedPdfIsSentAsItsText()
    {
        World w;
        QTemporaryDir dir;
        const auto write = [&dir](const QString &name, const QByteArray &bytes) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                qFatal("cannot write the fixture");
            return QUrl::fromLocalFile(file.fileName());
        };
        w.conversation->addDroppedFiles({write(QStringLiteral("letter.pdf"), Testing::pdfWithKids("3 0 R", "Dear Ada, the boiler is fixed.")),
                                         write(QStringLiteral("scan.pdf"), Testing::pdfWithKids("3 0 R", {}))});
        QTRY_COMPARE_WITH_TIMEOUT(w.conversation->pendingAttachmentCount(), 2, waitMs);
        w.world.backend.enqueueChat(ChatScript::asked().send(ChatFrames::finalAnswer(QStringLiteral("Good news."))).send(ChatFrames::turnDone()));
        w.ask(QStringLiteral("What does the letter say?"));
        FakeChatSession *chat = w.chat();
        QVERIFY(chat);
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("send")).isEmpty(), waitMs);
        const QJsonArray sent = chat->receivedOfType(QStringLiteral("send")).first().value("attachments").toArray();
        QCOMPARE(sent, (QJsonArray{QJsonObject{{"kind", "text"},
                                               {"text", "Dear Ada, the boiler is fixed."},
                                               {"filename", "letter.pdf"}}}));
        QVERIFY(w.waitForTurnEnd());
        // The question keeps both files as the user dropped them.
        QCOMPARE(w.conversation->messages().first().attachments.size(), 2);
        QVERIFY(!w.conversation->messages().first().attachments.first().text);
    }

    void aServerErrorShowsTheGenericLineAndIsReported()
    {
        World w;
        w.world.backend.enqueueChat(
            ChatScript::asked()
                .send(ChatFrames::error(QStringLiteral("no_provider"), QStringLiteral("No model.")))
                .send(ChatFrames::turnDone()));
        w.ask(QStringLiteral("What’s on today?"));
        QVERIFY(w.waitForTurnEnd());
        QCOMPARE(w.conversation->errorText().value_or(QString()), ConversationViewModel::genericErrorText);
        QCOMPARE(w.conversation->messages().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(w.world.backend.count("POST", QStringLiteral("/v1/analytics/diagnostics")), 1, waitMs);
        const QJsonObject report = w.world.backend.requests("POST", QStringLiteral("/v1/analytics/diagnostics")).first().json();
        QCOMPARE(report.value("source").toString(), QStringLiteral("assistant"));
        QCOMPARE(w.trackedNames().last(), QStringLiteral("Assistant Request Failed"));
    }
};

QTEST_GUILESS_MAIN(ConversationTurnTest)
#include "ConversationTurnTest.moc"
