#include "BackendWorld.h"
#include "FakeChat.h"

#include "Tessaline/Backend/BackendClient.h"
#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"

#include <QJsonArray>
#include <QTcpServer>

#include <cstring>
#include <new>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

constexpr int waitMs = 10000;

// What the consumer of a turn saw: its events and how it ended.
struct Drained
{
    QList<AgentEvent> events;
    std::optional<ClientError> error;
    bool ended = false;
};

QCoro::Task<void> drain(AgentEventStream *stream, std::shared_ptr<Drained> drained)
{
    while (true) {
        auto next = co_await stream->next();
        if (!next) {
            drained->error = next.error();
            break;
        }
        if (!*next)
            break;
        drained->events << std::move(**next);
    }
    drained->ended = true;
}

QString describeEvent(const AgentEvent &event)
{
    const auto orDash = [](const std::optional<QString> &text) { return text.value_or(QStringLiteral("-")); };
    switch (event.kind()) {
    case AgentEvent::Case::textDelta:
        return QStringLiteral("text:") + event.as<AgentEvent::TextDelta>()->text;
    case AgentEvent::Case::status: {
        const auto *status = event.as<AgentEvent::Status>();
        return QStringLiteral("status:") + orDash(status->text) + QLatin1Char('|') + orDash(status->app);
    }
    case AgentEvent::Case::imageGenerated:
        return QStringLiteral("image:") + QString::fromLatin1(event.as<AgentEvent::ImageGenerated>()->data);
    case AgentEvent::Case::widget:
        return QStringLiteral("widget:") + event.as<AgentEvent::Widget>()->widget.kind;
    case AgentEvent::Case::conversationID:
        return QStringLiteral("conversation:") + event.as<AgentEvent::ConversationID>()->id;
    case AgentEvent::Case::contextState:
        return QStringLiteral("context:") + QString::fromUtf8(event.as<AgentEvent::ContextState>()->data);
    case AgentEvent::Case::finalAnswer:
        return QStringLiteral("final:") + event.as<AgentEvent::FinalAnswer>()->text;
    default:
        return QStringLiteral("case %1").arg(int(event.kind()));
    }
}

// One running turn, read to its end as the conversation does.
class TurnRun
{
public:
    explicit TurnRun(AgentEventStream stream)
        : m_stream(std::make_unique<AgentEventStream>(std::move(stream))), m_drained(std::make_shared<Drained>())
    {
        drain(m_stream.get(), m_drained);
    }

    [[nodiscard]] bool waitForEnd() { return QTest::qWaitFor([this] { return m_drained->ended; }, waitMs); }
    [[nodiscard]] bool hasEnded() const { return m_drained->ended; }
    // The consumer stops listening.
    void cancel() { m_stream->cancel(); }

    [[nodiscard]] const QList<AgentEvent> &events() const { return m_drained->events; }
    [[nodiscard]] QStringList described() const
    {
        QStringList list;
        for (const AgentEvent &event : m_drained->events)
            list << describeEvent(event);
        return list;
    }
    [[nodiscard]] const std::optional<ClientError> &error() const { return m_drained->error; }
    [[nodiscard]] QString errorSentence() const { return m_drained->error ? describe(*m_drained->error) : QString(); }

private:
    std::unique_ptr<AgentEventStream> m_stream;
    std::shared_ptr<Drained> m_drained;
};

// A widget record that tools of the tests show.
struct TestCardPayload
{
    static QString kindName() { return QStringLiteral("TestCardPayload"); }
    QQuickItem *makeContent(QQuickItem *) const { return nullptr; }
};

// What the tools of a test saw and did, in order.
struct ToolLog
{
    QStringList lines;
    QList<QByteArray> arguments;
};

QCoro::Task<QString> echoTool(std::shared_ptr<ToolLog> log, QString name, QByteArray arguments, ToolContext)
{
    log->lines << name;
    log->arguments << arguments;
    co_return QString::fromUtf8(arguments);
}

QCoro::Task<QString> cardTool(QByteArray arguments, ToolContext context)
{
    context.emit(AgentEvent::status(QStringLiteral("Looking…")));
    context.emit(AgentEvent::widget(NotchWidget::make(TestCardPayload{})));
    co_return QStringLiteral("The user can see the card for ") + QString::fromUtf8(arguments);
}

QCoro::Task<QString> sideEffectsTool(QByteArray, ToolContext context)
{
    context.emit(AgentEvent::status(QStringLiteral("Writing…")));
    context.emit(AgentEvent::finalAnswer(QStringLiteral("The tool's own answer.")));
    context.attachImage(QStringLiteral("Zmlyc3Q="), QStringLiteral("image/png"));
    context.attachImage(QStringLiteral("c2Vjb25k"), QStringLiteral("image/jpeg"));
    co_return QStringLiteral("Wrote it.");
}

QCoro::Task<QString> slowTool(std::shared_ptr<ToolLog> log, Clock *clock, Duration duration, QString name, QByteArray,
                              ToolContext)
{
    log->lines << name + QStringLiteral(" started");
    co_await clock->sleep(duration);
    log->lines << name + QStringLiteral(" finished");
    co_return name + QStringLiteral(" done");
}

QCoro::Task<QString> halfCharacterTool(QByteArray, ToolContext)
{
    // "🙂" cut after its first half.
    co_return QStringLiteral("Cut: ") + QString(QChar(0xD83D));
}

QString definition(const QString &description)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"name", "ignored"},
                                                       {"description", description},
                                                       {"input_schema", QJsonObject{{"type", "object"}}}})
                                 .toJson(QJsonDocument::Compact));
}

ToolSpec makeTool(const QString &name, ToolSpec::Handler handler, QString definitionJSON = {})
{
    ToolSpec tool;
    tool.name = name;
    tool.activityLabel = QStringLiteral("Using ") + name + QStringLiteral("…");
    tool.definitionJSON = definitionJSON.isNull() ? definition(QStringLiteral("Does ") + name) : definitionJSON;
    tool.handler = std::move(handler);
    return tool;
}

ToolSpec echo(const QString &name, std::shared_ptr<ToolLog> log)
{
    return makeTool(name, [log, name](QByteArray arguments, ToolContext context) {
        return echoTool(log, name, std::move(arguments), std::move(context));
    });
}

ToolSpec slow(const QString &name, std::shared_ptr<ToolLog> log, Clock &clock, Duration duration)
{
    return makeTool(name, [log, clock = &clock, duration, name](QByteArray arguments, ToolContext context) {
        return slowTool(log, clock, duration, name, std::move(arguments), std::move(context));
    });
}

TurnRequest question(const QString &text = QStringLiteral("What’s on today?"))
{
    TurnRequest request;
    request.text = text;
    request.timezone = QStringLiteral("Europe/Berlin");
    return request;
}

QJsonObject bareSendFrame(const TurnRequest &request)
{
    return QJsonObject{{"type", "send"},
                       {"message", request.text},
                       {"timezone", request.timezone},
                       {"composio_supported", true},
                       {"screen_scope_version", 1},
                       {"tools", QJsonArray()}};
}

QJsonObject toolResult(const QString &callID, const QString &content)
{
    return QJsonObject{{"type", "tool_result"}, {"call_id", callID}, {"content", content}};
}

QJsonObject errorResult(const QString &callID, const QString &content)
{
    QJsonObject frame = toolResult(callID, content);
    frame.insert("is_error", true);
    return frame;
}

const QString operationID = QStringLiteral("6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13");

QString unreadable()
{
    return QStringLiteral("Couldn't reach Tessaline: unreadable frame");
}

// The account side against the loopback backend, signed in, and the client
// over it.
struct ChatWorld
{
    BackendWorld world;
    BackendClient client{world.auth, world.clock, AppConfig(world.defaults)};
    BackendSessionTokens session;

    explicit ChatWorld(bool signedIn = true)
    {
        if (signedIn)
            session = world.signIn(QStringLiteral("person@example.com"));
        // The application's review card for the actions the backend holds.
        client.makeActionReview = &ManagedActionModel::reviewCard;
    }

    TurnRun run(TurnRequest request = question()) { return TurnRun(client.runTurn(std::move(request))); }
    void play(ChatScript script) { world.backend.enqueueChat(std::move(script)); }

    // The turn's connection as the server sees it.
    FakeChatSession *chat()
    {
        if (!QTest::qWaitFor([this] { return !world.backend.chatSessions().isEmpty(); }, waitMs))
            return nullptr;
        return world.backend.chatSessions().first();
    }
    [[nodiscard]] bool waitForFrames(FakeChatSession *session, int count)
    {
        return QTest::qWaitFor([session, count] { return session->received().size() >= count; }, waitMs);
    }
    [[nodiscard]] bool waitForClose(FakeChatSession *session)
    {
        return QTest::qWaitFor([session] { return session->isClosed(); }, waitMs);
    }
};

} // namespace

// The agent turn over the chat WebSocket of the loopback backend.
class BackendClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aWholeTurnFromRequestToDone()
    {
        ChatWorld w;
        auto log = std::make_shared<ToolLog>();
        TurnRequest request = question();
        request.conversationID = QStringLiteral("conversation-1");
        request.contextState = QByteArrayLiteral(R"([{"role":"user","content":"Earlier"}])");
        request.memoryFacts = {QStringLiteral("Likes green tea"), QStringLiteral("Lives in Berlin")};

        Attachment image{QUuid::createUuid(), Attachment::Kind::image, "screen.png", "image/png", QString("iVBORw0K"), {}, 6};
        Attachment imageWithoutData{QUuid::createUuid(), Attachment::Kind::image, "gone.png", "image/png", {}, {}, 0};
        Attachment notes{QUuid::createUuid(), Attachment::Kind::text, "notes.txt", "text/plain", {}, QString("Buy milk"), 8};
        Attachment report{QUuid::createUuid(), Attachment::Kind::pdf, "report.pdf", "application/pdf", QString("JVBERi0="),
                          QString("Quarterly numbers"), 4096};
        Attachment emptyText{QUuid::createUuid(), Attachment::Kind::text, "empty.txt", "text/plain", {}, {}, 0};
        request.attachments = {image, imageWithoutData, notes, report, emptyText};

        ToolSpec card = makeTool(QStringLiteral("show_card"), cardTool,
                                 R"({"name":"other","description":"Shows a card","input_schema":{"type":"object","properties":{"title":{"type":"string"}}}})");
        ToolSpec describedOnly = makeTool(QStringLiteral("described_only"), {}, R"({"description":7,"input_schema":"object"})");
        ToolSpec broken = makeTool(QStringLiteral("broken"), {}, QStringLiteral("not json"));
        ToolSpec sameName = echo(QStringLiteral("show_card"), log);
        sameName.activityLabel = QStringLiteral("A second card…");
        request.tools = {card, describedOnly, broken, sameName};

        w.play(ChatScript::asked()
                   .send(ChatFrames::turnStarted("conversation-2"))
                   .send(ChatFrames::frame("context_state", {{"messages", QJsonArray{QJsonObject{{"role", "assistant"}}}}}))
                   .send(ChatFrames::status("Checking your calendar…", "calendar"))
                   .send(ChatFrames::textDelta("Hel"))
                   .send(ChatFrames::textDelta("lo"))
                   .send(ChatFrames::frame("image_generated", {{"data", QString::fromLatin1(QByteArray("png-bytes").toBase64())}}))
                   .send(ChatFrames::toolCall("call-1", "show_card", QJsonObject{{"title", "Tea"}}))
                   .expect("tool_result")
                   .send(ChatFrames::finalAnswer("Hello, here is your card."))
                   .send(ChatFrames::turnDone()));
        TurnRun run = w.run(request);
        QVERIFY(run.waitForEnd());
        QVERIFY2(!run.error(), qPrintable(run.errorSentence()));

        // The events, the tool's own ones where the call ran, then the
        // closing status.
        QCOMPARE(run.described(), (QStringList{"conversation:conversation-2", R"(context:[{"role":"assistant"}])",
                                               "status:Checking your calendar…|calendar", "text:Hel", "text:lo",
                                               "image:png-bytes", "status:Looking…|-", "widget:TestCardPayload",
                                               "final:Hello, here is your card.", "status:-|-"}));
        QVERIFY(log->lines.isEmpty()); // the first tool of a name runs

        FakeChatSession *chat = w.chat();
        QVERIFY(w.waitForClose(chat));
        QCOMPARE(chat->clientCloseCode(), 1001);
        QCOMPARE(chat->receivedTypes(), (QStringList{"hello", "send", "tool_result"}));
        QVERIFY(chat->mismatches().isEmpty());
        QCOMPARE(chat->received().at(0), (QJsonObject{{"type", "hello"}, {"access_token", w.session.accessToken}}));
        QCOMPARE(chat->receivedOfType("tool_result").first(),
                 toolResult("call-1", QStringLiteral(R"(The user can see the card for {"title":"Tea"})")));
        // The token travelled only in the first frame.
        QVERIFY(w.world.backend.requests("GET", "/v1/chat").at(0).header("Authorization").isEmpty());

        QJsonObject expected = bareSendFrame(request);
        expected.insert("tools", QJsonArray{
            QJsonObject{{"name", "show_card"}, {"description", "Shows a card"},
                        {"input_schema", QJsonObject{{"type", "object"}, {"properties", QJsonObject{{"title", QJsonObject{{"type", "string"}}}}}}},
                        {"activity_label", "Using show_card…"}},
            QJsonObject{{"name", "described_only"}, {"description", ""},
                        {"input_schema", QJsonObject{{"type", "object"}, {"properties", QJsonObject{}}}},
                        {"activity_label", "Using described_only…"}},
            QJsonObject{{"name", "show_card"}, {"description", "Does show_card"},
                        {"input_schema", QJsonObject{{"type", "object"}}}, {"activity_label", "A second card…"}},
        });
        expected.insert("conversation_id", "conversation-1");
        expected.insert("context_state", QJsonArray{QJsonObject{{"role", "user"}, {"content", "Earlier"}}});
        expected.insert("memory_facts", QJsonArray{"Likes green tea", "Lives in Berlin"});
        expected.insert("attachments", QJsonArray{
            QJsonObject{{"kind", "image"}, {"media_type", "image/png"}, {"data", "iVBORw0K"}, {"filename", "screen.png"}},
            QJsonObject{{"kind", "text"}, {"text", "Buy milk"}, {"filename", "notes.txt"}},
            QJsonObject{{"kind", "text"}, {"text", "Quarterly numbers"}, {"filename", "report.pdf"}},
        });
        QCOMPARE(chat->receivedOfType("send").first(), expected);
    }

    void theSendFrameLeavesOutWhatIsAbsent_data()
    {
        QTest::addColumn<QByteArray>("contextState");
        QTest::addColumn<bool>("attachmentsWithoutContent");
        QTest::newRow("nothing but the question") << QByteArray() << false;
        QTest::newRow("context that is not JSON") << QByteArray("[{") << false;
        QTest::newRow("context that is an object") << QByteArray(R"({"messages":[]})") << false;
        QTest::newRow("context with a non-object") << QByteArray(R"([{"role":"user"},3])") << false;
        QTest::newRow("attachments that all drop out") << QByteArray() << true;
    }

    void theSendFrameLeavesOutWhatIsAbsent()
    {
        QFETCH(QByteArray, contextState);
        QFETCH(bool, attachmentsWithoutContent);
        ChatWorld w;
        TurnRequest request = question();
        if (!contextState.isNull())
            request.contextState = contextState;
        if (attachmentsWithoutContent) {
            request.attachments = {Attachment{QUuid::createUuid(), Attachment::Kind::image, "a.png", "image/png", {}, {}, 0},
                                   Attachment{QUuid::createUuid(), Attachment::Kind::pdf, "b.pdf", "application/pdf",
                                              QString("JVBERi0="), {}, 10}};
        }
        w.play(ChatScript::asked().send(ChatFrames::turnDone()));
        TurnRun run = w.run(request);
        QVERIFY(run.waitForEnd());
        QVERIFY(!run.error());
        QCOMPARE(w.chat()->receivedOfType("send").first(), bareSendFrame(request));
    }

    void serverFrames_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("error");

        const QString none;
        QTest::newRow("text delta") << QByteArray(R"({"type":"text_delta","text":"Hi"})") << false << QStringList{"text:Hi"} << none;
        QTest::newRow("text delta in a binary message") << QByteArray(R"({"type":"text_delta","text":"Hi"})") << true
                                                        << QStringList{"text:Hi"} << none;
        QTest::newRow("text delta without text") << QByteArray(R"({"type":"text_delta"})") << false << QStringList{"text:"} << none;
        QTest::newRow("text delta with a number") << QByteArray(R"({"type":"text_delta","text":5})") << false
                                                  << QStringList{"text:"} << none;
        QTest::newRow("final answer without text") << QByteArray(R"({"type":"final_answer"})") << false << QStringList{"final:"}
                                                   << none;
        QTest::newRow("status with label and app") << QByteArray(R"({"type":"status","label":"Reading…","app":"gmail"})")
                                                   << false << QStringList{"status:Reading…|gmail"} << none;
        QTest::newRow("status with neither") << QByteArray(R"({"type":"status"})") << false << QStringList{"status:-|-"} << none;
        QTest::newRow("status with a mistyped label") << QByteArray(R"({"type":"status","label":["x"],"app":"notion"})")
                                                      << false << QStringList{"status:-|notion"} << none;
        QTest::newRow("turn started") << QByteArray(R"({"type":"turn_started","conversation_id":"c-9"})") << false
                                      << QStringList{"conversation:c-9"} << none;
        QTest::newRow("turn started without an id") << QByteArray(R"({"type":"turn_started"})") << false << QStringList{}
                                                    << unreadable();
        QTest::newRow("turn started with a numeric id") << QByteArray(R"({"type":"turn_started","conversation_id":9})")
                                                        << false << QStringList{} << unreadable();
        QTest::newRow("context state") << QByteArray(R"({"type":"context_state","messages":[ {"a" : 1} ]})") << false
                                       << QStringList{R"(context:[{"a":1}])"} << none;
        QTest::newRow("context state without messages") << QByteArray(R"({"type":"context_state"})") << false
                                                        << QStringList{} << unreadable();
        QTest::newRow("context state with a non-object") << QByteArray(R"({"type":"context_state","messages":[{},"x"]})")
                                                         << false << QStringList{} << unreadable();
        QTest::newRow("generated image") << QByteArray(R"({"type":"image_generated","data":"cG5n"})") << false
                                         << QStringList{"image:png"} << none;
        QTest::newRow("image without data") << QByteArray(R"({"type":"image_generated"})") << false << QStringList{}
                                            << unreadable();
        QTest::newRow("image that is not base64") << QByteArray(R"({"type":"image_generated","data":"@@@"})") << false
                                                  << QStringList{} << unreadable();
        QTest::newRow("a second ready") << QByteArray(R"({"type":"ready"})") << false << QStringList{} << none;
        QTest::newRow("error rate_limited") << QByteArray(R"({"type":"error","code":"rate_limited","message":"429"})")
                                            << false << QStringList{} << "Slow down a moment — too many requests.";
        QTest::newRow("error no_provider") << QByteArray(R"({"type":"error","code":"no_provider","message":"x"})") << false
                                           << QStringList{} << "No AI model is configured on the server.";
        QTest::newRow("error unauthenticated") << QByteArray(R"({"type":"error","code":"unauthenticated","message":"x"})")
                                               << false << QStringList{} << "Your session expired — sign in again in Settings.";
        QTest::newRow("error of another code") << QByteArray(R"({"type":"error","code":"busy","message":"Try later."})")
                                               << false << QStringList{} << "Try later.";
        QTest::newRow("error with neither code nor message") << QByteArray(R"({"type":"error"})") << false << QStringList{}
                                                             << "Something went wrong.";
        QTest::newRow("error with an empty code and message")
            << QByteArray(R"({"type":"error","code":"","message":""})") << false << QStringList{} << "Something went wrong.";
        QTest::newRow("not JSON") << QByteArray("text_delta") << false << QStringList{} << unreadable();
        QTest::newRow("a JSON array") << QByteArray(R"([{"type":"text_delta"}])") << false << QStringList{} << unreadable();
        QTest::newRow("no type") << QByteArray(R"({"text":"Hi"})") << false << QStringList{} << unreadable();
        QTest::newRow("type not text") << QByteArray(R"({"type":1})") << false << QStringList{} << unreadable();
        QTest::newRow("unknown type") << QByteArray(R"({"type":"text_deltas","text":"Hi"})") << false << QStringList{}
                                      << unreadable();
        QTest::newRow("binary that is not UTF-8") << QByteArray("{\"type\":\"text_delta\",\"text\":\"\xff\"}") << true
                                                  << QStringList{} << unreadable();
    }

    // Each frame the server may send after the question, and how the turn
    // goes on or ends; every ending closes with 1001 and says no "cancel".
    void serverFrames()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, binary);
        QFETCH(QStringList, events);
        QFETCH(QString, error);
        ChatWorld w;
        ChatScript script = ChatScript::asked();
        if (binary)
            script.sendBinary(message);
        else
            script.sendText(message);
        w.play(script.send(ChatFrames::turnDone()));
        TurnRun run = w.run();
        QVERIFY(run.waitForEnd());
        events << "status:-|-";
        QCOMPARE(run.described(), events);
        QCOMPARE(run.errorSentence(), error);
        if (!error.isEmpty())
            QVERIFY(std::holds_alternative<BackendError>(*run.error()));
        if (QByteArray(QTest::currentDataTag()) == "error with neither code nor message")
            QCOMPARE(std::get<BackendError>(*run.error()), BackendError::server("internal", "Something went wrong."));

        FakeChatSession *chat = w.chat();
        QVERIFY(w.waitForClose(chat));
        QCOMPARE(chat->clientCloseCode(), 1001);
        QVERIFY(!chat->receivedCancel());
    }

    void greetings_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QString>("error");
        const QString unexpected = QStringLiteral("Couldn't reach Tessaline: unexpected greeting from the server");
        QTest::newRow("an error frame") << QByteArray(R"({"type":"error","code":"unauthenticated","message":"No."})")
                                        << unexpected;
        QTest::newRow("a text delta") << QByteArray(R"({"type":"text_delta","text":"Hi"})") << unexpected;
        QTest::newRow("turn done") << QByteArray(R"({"type":"turn_done"})") << unexpected;
        QTest::newRow("unreadable") << QByteArray(R"({"type":"hello"})") << unreadable();
    }

    // Anything but "ready" first ends the turn before the question is sent.
    void greetings()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QString, error);
        ChatWorld w;
        w.play(ChatScript().expect("hello").sendText(greeting));
        TurnRun run = w.run();
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.errorSentence(), error);
        QCOMPARE(run.described(), QStringList{"status:-|-"});
        FakeChatSession *chat = w.chat();
        QVERIFY(w.waitForClose(chat));
        QCOMPARE(chat->clientCloseCode(), 1001);
        QCOMPARE(chat->receivedTypes(), QStringList{"hello"});
    }

    void silenceAfterTheQuestionTimesOut()
    {
        ChatWorld w;
        w.play(ChatScript::asked().send(ChatFrames::textDelta("Thinking")));
        TurnRun run = w.run();
        FakeChatSession *chat = w.chat();
        QVERIFY(w.waitForFrames(chat, 2));
        QTRY_COMPARE(run.events().size(), 1);
        w.world.clock.advance(59s);
        QTest::qWait(20);
        QVERIFY(!run.hasEnded());
        w.world.clock.advance(1s);
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.errorSentence(), QStringLiteral("Tessaline didn't respond in time — try again."));
        QVERIFY(w.waitForClose(chat));
        QCOMPARE(chat->receivedTypes(), (QStringList{"hello", "send", "cancel"}));
        QCOMPARE(chat->received().last(), (QJsonObject{{"type", "cancel"}}));
        QCOMPARE(chat->clientCloseCode(), 1001);
    }

    void anInjectedTimeoutBoundsEveryFrame()
    {
        ChatWorld w;
        w.client.setFrameTimeout(2s);
        w.play(ChatScript::asked());
        TurnRun run = w.run();
        QVERIFY(w.waitForFrames(w.chat(), 2));
        w.world.clock.advance(2s);
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.errorSentence(), QStringLiteral("Tessaline didn't respond in time — try again."));
    }

    // The greeting is awaited as long as any frame; the question never goes
    // out and there is nothing to cancel.
    void silenceBeforeTheGreetingTimesOut()
    {
        ChatWorld w;
        w.play(ChatScript().expect("hello"));
        TurnRun run = w.run();
        FakeChatSession *chat = w.chat();
        QVERIFY(w.waitForFrames(chat, 1));
        w.world.clock.advance(59s);
        QTest::qWait(20);
        QVERIFY(!run.hasEnded());
        w.world.clock.advance(1s);
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.errorSentence(), QStringLiteral("Tessaline didn't respond in time — try again."));
        QVERIFY(w.waitForClose(chat));
        QCOMPARE(chat->receivedTypes(), QStringList{"hello"});
        QCOMPARE(chat->clientCloseCode(), 1001);
    }

    void cancellation_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("while waiting for a frame") << "frame" << QStringList{"hello", "send"};
        QTest::newRow("while waiting for the greeting") << "greeting" << QStringList{"hello"};
        QTest::newRow("while a tool runs") << "tool" << QStringList{"hello", "send", "tool_result", "cancel"};
    }

    // The consumer stops listening: the connection closes with 1001; only a
    // cancellation noticed between frames says "cancel", after the running
    // tool's result.
    void cancellation()
    {
        QFETCH(QString, when);
        QFETCH(QStringList, sent);
        ChatWorld w;
        auto log = std::make_shared<ToolLog>();
        TurnRequest request = question();
        request.tools = {slow("lookup", log, w.world.clock, 10s)};
        if (when == "greeting")
            w.play(ChatScript().expect("hello"));
        else if (when == "frame")
            w.play(ChatScript::asked());
        else
            w.play(ChatScript::asked().send(ChatFrames::toolCall("call-1", "lookup")).expect("tool_result"));
        TurnRun run = w.run(request);
        FakeChatSession *chat = w.chat();
        QVERIFY(w.waitForFrames(chat, when == "greeting" ? 1 : 2));
        if (when == "tool") {
            QTRY_COMPARE(log->lines, QStringList{"lookup started"});
            run.cancel();
            QTest::qWait(20);
            QVERIFY(!chat->isClosed()); // the tool finishes first
            w.world.clock.advance(10s);
        } else {
            run.cancel();
        }
        QVERIFY(w.waitForClose(chat));
        QCOMPARE(chat->clientCloseCode(), 1001);
        QCOMPARE(chat->receivedTypes(), sent);
        if (when == "tool")
            QCOMPARE(chat->receivedOfType("tool_result").first(), toolResult("call-1", "lookup done"));
    }

    void aTurnOutlivingItsClock_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("while waiting for the greeting") << "greeting" << QStringList{"hello"};
        QTest::newRow("while waiting for a frame") << "frame" << QStringList{"hello", "send"};
        QTest::newRow("while a tool runs") << "tool" << QStringList{"hello", "send", "tool_result"};
    }

    // The clock goes first, as when the application is torn down with a turn
    // open: the turn ends at once, the connection still closes with 1001,
    // and nothing touches the clock again (its memory is overwritten, so a
    // late use crashes).
    void aTurnOutlivingItsClock()
    {
        QFETCH(QString, when);
        QFETCH(QStringList, sent);
        ChatWorld w;
        alignas(ManualClock) std::byte storage[sizeof(ManualClock)];
        auto *clock = new (storage) ManualClock;
        auto client = std::make_unique<BackendClient>(w.world.auth, *clock, AppConfig(w.world.defaults));
        auto log = std::make_shared<ToolLog>();
        TurnRequest request = question();
        request.tools = {slow("lookup", log, w.world.clock, 10s)};
        if (when == "greeting")
            w.play(ChatScript().expect("hello"));
        else if (when == "frame")
            w.play(ChatScript::asked());
        else
            w.play(ChatScript::asked().send(ChatFrames::toolCall("call-1", "lookup")).expect("tool_result"));
        TurnRun run(client->runTurn(request));
        FakeChatSession *chat = w.chat();
        QVERIFY(w.waitForFrames(chat, when == "greeting" ? 1 : 2));
        if (when == "tool")
            QTRY_COMPARE(log->lines, QStringList{"lookup started"});

        client.reset();
        clock->~ManualClock();
        std::memset(storage, 0xA5, sizeof storage);
        if (when == "tool")
            w.world.clock.advance(10s);

        QVERIFY(run.waitForEnd());
        QVERIFY(run.error());
        QVERIFY(std::holds_alternative<CancellationError>(*run.error()));
        QVERIFY(w.waitForClose(chat));
        QCOMPARE(chat->clientCloseCode(), 1001);
        QCOMPARE(chat->receivedTypes(), sent);
    }

    void serverGoneMidTurn_data()
    {
        QTest::addColumn<bool>("withCloseFrame");
        QTest::newRow("connection dropped") << false;
        QTest::newRow("closed by the server") << true;
    }

    void serverGoneMidTurn()
    {
        QFETCH(bool, withCloseFrame);
        ChatWorld w;
        ChatScript script = ChatScript::asked().send(ChatFrames::textDelta("Partial"));
        w.play(withCloseFrame ? script.close(1000) : script.drop());
        TurnRun run = w.run();
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.described(), (QStringList{"text:Partial", "status:-|-"}));
        QVERIFY(run.error());
        const auto *error = std::get_if<BackendError>(&*run.error());
        QVERIFY(error);
        QCOMPARE(error->kind, BackendError::Kind::connectionFailed);
        QVERIFY(!error->detail.isEmpty());
        QVERIFY(!w.chat()->receivedCancel());
    }

    // A message is read up to the cap: one of exactly the cap is a frame,
    // one byte more closes the connection with 1009 and fails the turn
    // saying why, without the rest of it being held.
    void messagesStopAtTheCap_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("at the cap") << BackendClient::maximumMessageSize;
        QTest::newRow("one byte over") << BackendClient::maximumMessageSize + 1;
    }
    void messagesStopAtTheCap()
    {
        QFETCH(qint64, size);
        QCOMPARE(BackendClient::maximumMessageSize, qint64(64) << 20);
        const QByteArray head = "{\"type\":\"text_delta\",\"text\":\"";
        const QByteArray tail = "\"}";
        QByteArray message = head + QByteArray(qsizetype(size) - head.size() - tail.size(), 'a') + tail;
        QCOMPARE(message.size(), size);
        ChatWorld w;
        w.play(ChatScript::asked().sendBinary(std::move(message)).send({{"type", "turn_done"}}));
        TurnRun run = w.run();
        QVERIFY(run.waitForEnd());
        if (size <= BackendClient::maximumMessageSize) {
            QVERIFY2(!run.error(), qPrintable(run.errorSentence()));
            const QStringList described = run.described();
            QVERIFY(!described.isEmpty());
            QCOMPARE(described.first().size(), qsizetype(5 + size - head.size() - tail.size()));
            return;
        }
        QVERIFY(run.error());
        const auto *error = std::get_if<BackendError>(&*run.error());
        QVERIFY2(error, qPrintable(run.errorSentence()));
        QCOMPARE(error->kind, BackendError::Kind::connectionFailed);
        QCOMPARE(error->detail, QStringLiteral("a message was larger than 67108864 bytes (1009)"));
        FakeChatSession *chat = w.chat();
        QVERIFY(chat);
        QVERIFY(w.waitForClose(chat));
        QCOMPARE(chat->clientCloseCode(), std::optional<int>(1009));
    }

    void unreachableBackend_data()
    {
        QTest::addColumn<bool>("refuseUpgrade");
        QTest::addColumn<int>("code");
        QTest::newRow("upgrade refused") << true << int(TransportError::badServerResponse);
        QTest::newRow("nobody listening") << false << int(TransportError::cannotConnectToHost);
    }

    // Opening the connection (and so sending "hello") fails: the transport's
    // own error, unchanged.
    void unreachableBackend()
    {
        QFETCH(bool, refuseUpgrade);
        QFETCH(int, code);
        ChatWorld w;
        if (refuseUpgrade) {
            w.world.backend.refuseNextChatUpgrade(403);
        } else {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = probe.serverPort();
            probe.close();
            w.world.defaults.setString(AppConfig::backendBaseURLKey, QStringLiteral("http://127.0.0.1:%1").arg(port));
        }
        TurnRun run = w.run();
        QVERIFY(run.waitForEnd());
        QVERIFY(run.error());
        const auto *error = std::get_if<TransportError>(&*run.error());
        QVERIFY2(error, qPrintable(run.errorSentence()));
        QCOMPARE(error->code, code);
        QCOMPARE(run.described(), QStringList{"status:-|-"});
        QVERIFY(w.world.backend.chatSessions().isEmpty());
    }

    void withoutASessionNoConnectionIsOpened()
    {
        ChatWorld w(false);
        TurnRun run = w.run();
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.errorSentence(), QStringLiteral("Sign in to Tessaline in Settings to use the assistant."));
        QCOMPARE(run.described(), QStringList{"status:-|-"});
        QCOMPARE(w.world.backend.count("GET", "/v1/chat"), 0);
    }

    void toolCalls_data()
    {
        QTest::addColumn<QJsonObject>("call");
        QTest::addColumn<QJsonObject>("result");
        QTest::addColumn<QList<QByteArray>>("handled");

        using Args = QList<QByteArray>;
        QTest::newRow("object arguments") << ChatFrames::toolCall("c1", "echo", QJsonObject{{"n", 1}, {"q", "tea"}})
                                          << toolResult("c1", R"({"n":1,"q":"tea"})") << Args{R"({"n":1,"q":"tea"})"};
        QTest::newRow("arguments as a string") << ChatFrames::toolCall("c1", "echo", QString(R"({"n":1})"))
                                               << toolResult("c1", "{}") << Args{"{}"};
        QTest::newRow("arguments as an array") << ChatFrames::toolCall("c1", "echo", QJsonArray{1}) << toolResult("c1", "{}")
                                               << Args{"{}"};
        QTest::newRow("no arguments") << ChatFrames::frame("tool_call", {{"call_id", "c1"}, {"name", "echo"}})
                                      << toolResult("c1", "{}") << Args{"{}"};
        QTest::newRow("no call id") << ChatFrames::frame("tool_call", {{"name", "echo"}}) << toolResult("", "{}") << Args{"{}"};
        QTest::newRow("a name the turn does not offer") << ChatFrames::toolCall("c2", "delete_everything")
                                                        << errorResult("c2", "Unknown tool: delete_everything") << Args{};
        QTest::newRow("a tool offered without a handler") << ChatFrames::toolCall("c3", "described_only")
                                                          << errorResult("c3", "Unknown tool: described_only") << Args{};
        QTest::newRow("a tool whose definition is not an object") << ChatFrames::toolCall("c4", "undefined")
                                                                  << errorResult("c4", "Unknown tool: undefined") << Args{};
        QTest::newRow("no name") << ChatFrames::frame("tool_call", {{"call_id", "c5"}, {"name", 3}})
                                 << errorResult("c5", "Unknown tool: ") << Args{};
        QTest::newRow("app action with an id that is no UUID")
            << ChatFrames::toolCall("c6", "_composio_interaction", QJsonObject{{"operation_id", "abc"}})
            << errorResult("c6", "Invalid app action.") << Args{};
        QTest::newRow("app action with a braced UUID")
            << ChatFrames::toolCall("c7", "_composio_interaction", QJsonObject{{"operation_id", "{" + operationID + "}"}})
            << errorResult("c7", "Invalid app action.") << Args{};
        QTest::newRow("app action with a numeric id")
            << ChatFrames::toolCall("c8", "_composio_interaction", QJsonObject{{"operation_id", 42}})
            << errorResult("c8", "Invalid app action.") << Args{};
        QTest::newRow("app action without an arguments object")
            << ChatFrames::toolCall("c9", "_composio_interaction", QString("operation_id")) << errorResult("c9", "Invalid app action.")
            << Args{};
    }

    // Every call is answered with exactly one result; only offered tools with
    // a handler run, and the app action never reaches a local tool.
    void toolCalls()
    {
        QFETCH(QJsonObject, call);
        QFETCH(QJsonObject, result);
        QFETCH(QList<QByteArray>, handled);
        ChatWorld w;
        auto log = std::make_shared<ToolLog>();
        auto shadow = std::make_shared<ToolLog>();
        TurnRequest request = question();
        request.tools = {echo("echo", log), makeTool("described_only", {}),
                         makeTool("undefined", [log](QByteArray a, ToolContext c) { return echoTool(log, "undefined", a, c); },
                                  "[]"),
                         echo("_composio_interaction", shadow)};
        w.play(ChatScript::asked().send(call).expect("tool_result").send(ChatFrames::turnDone()));
        TurnRun run = w.run(request);
        QVERIFY(run.waitForEnd());
        QVERIFY2(!run.error(), qPrintable(run.errorSentence()));
        QCOMPARE(log->arguments, handled);
        QVERIFY(shadow->lines.isEmpty());
        QCOMPARE(run.described(), QStringList{"status:-|-"}); // no card for an invalid action
        const QList<QJsonObject> results = w.chat()->receivedOfType("tool_result");
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first(), result);
    }

    // What a tool emits reaches the stream at once; its final answer and
    // its image go back with its result instead.
    void aToolsSideEffects()
    {
        ChatWorld w;
        TurnRequest request = question();
        request.tools = {makeTool("write", sideEffectsTool)};
        w.play(ChatScript::asked().send(ChatFrames::toolCall("c1", "write")).expect("tool_result").send(ChatFrames::turnDone()));
        TurnRun run = w.run(request);
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.described(), (QStringList{"status:Writing…|-", "status:-|-"}));
        QJsonObject expected = toolResult("c1", "Wrote it.");
        expected.insert("final_answer", "The tool's own answer.");
        expected.insert("image", QJsonObject{{"data", "c2Vjb25k"}, {"media_type", "image/jpeg"}});
        QCOMPARE(w.chat()->receivedOfType("tool_result").first(), expected);
    }

    // Calls run one at a time in arrival order, each answered before the next
    // frame is read; a long tool runs no timer, silence after a result does.
    void toolsRunOneAtATime()
    {
        ChatWorld w;
        auto log = std::make_shared<ToolLog>();
        TurnRequest request = question();
        request.tools = {slow("first", log, w.world.clock, 5min), slow("second", log, w.world.clock, 1s)};
        w.play(ChatScript::asked()
                   .send(ChatFrames::toolCall("a", "first"))
                   .send(ChatFrames::toolCall("b", "second"))
                   .expect("tool_result")
                   .expect("tool_result"));
        TurnRun run = w.run(request);
        FakeChatSession *chat = w.chat();
        QTRY_COMPARE(log->lines, QStringList{"first started"});
        w.world.clock.advance(5min);
        QTRY_COMPARE(log->lines, (QStringList{"first started", "first finished", "second started"}));
        w.world.clock.advance(1s);
        QVERIFY(w.waitForFrames(chat, 4));
        QVERIFY(!run.hasEnded());
        QCOMPARE(chat->receivedOfType("tool_result"), (QList<QJsonObject>{toolResult("a", "first done"), toolResult("b", "second done")}));

        w.world.clock.advance(59s);
        QTest::qWait(20);
        QVERIFY(!run.hasEnded());
        w.world.clock.advance(1s);
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.errorSentence(), QStringLiteral("Tessaline didn't respond in time — try again."));
        QVERIFY(w.waitForClose(chat));
        QCOMPARE(chat->receivedTypes(), (QStringList{"hello", "send", "tool_result", "tool_result", "cancel"}));
    }

    void toolsOfConnectedServicesAreCounted()
    {
        ChatWorld w;
        auto log = std::make_shared<ToolLog>();
        QStringList providers;
        w.client.onIntegrationUsed = [&providers, log](const QString &provider) {
            providers << provider + QStringLiteral(" after ") + log->lines.join(QLatin1Char(','));
        };
        TurnRequest request = question();
        request.tools = {echo("read_apple_note", log), echo("find_files", log), echo("search_email", log)};
        w.play(ChatScript::asked()
                   .send(ChatFrames::toolCall("a", "read_apple_note"))
                   .expect("tool_result")
                   .send(ChatFrames::toolCall("b", "find_files"))
                   .expect("tool_result")
                   .send(ChatFrames::toolCall("c", "search_email"))
                   .expect("tool_result")
                   .send(ChatFrames::turnDone()));
        TurnRun run = w.run(request);
        QVERIFY(run.waitForEnd());
        QCOMPARE(providers, (QStringList{"applenotes after read_apple_note",
                                         "google after read_apple_note,find_files,search_email"}));
    }

    void aToolResultThatCannotBeEncoded()
    {
        ChatWorld w;
        TurnRequest request = question();
        request.tools = {makeTool("cut", halfCharacterTool)};
        w.play(ChatScript::asked().send(ChatFrames::toolCall("c1", "cut")).expect("tool_result"));
        TurnRun run = w.run(request);
        QVERIFY(run.waitForEnd());
        QCOMPARE(run.errorSentence(), QStringLiteral("Couldn't reach Tessaline: couldn't encode a frame"));
        FakeChatSession *chat = w.chat();
        QVERIFY(w.waitForClose(chat));
        QCOMPARE(chat->clientCloseCode(), 1001);
        QCOMPARE(chat->receivedTypes(), (QStringList{"hello", "send"}));
    }

    void aToolResultThatCannotBeSent()
    {
        ChatWorld w;
        auto log = std::make_shared<ToolLog>();
        TurnRequest request = question();
        request.tools = {slow("lookup", log, w.world.clock, 1s)};
        w.play(ChatScript::asked().send(ChatFrames::toolCall("c1", "lookup")).close(1000));
        TurnRun run = w.run(request);
        FakeChatSession *chat = w.chat();
        QVERIFY(w.waitForClose(chat));
        QTRY_COMPARE(log->lines, QStringList{"lookup started"});
        w.world.clock.advance(1s);
        QVERIFY(run.waitForEnd());
        QVERIFY(run.error());
        const auto *error = std::get_if<TransportError>(&*run.error());
        QVERIFY2(error, qPrintable(run.errorSentence()));
        QCOMPARE(error->code, int(TransportError::networkConnectionLost));
        QCOMPARE(chat->receivedTypes(), (QStringList{"hello", "send"}));
    }

    void appActionApproval_data()
    {
        QTest::addColumn<bool>("expires");
        QTest::newRow("the turn is cancelled") << false;
        QTest::newRow("the card expires") << true;
    }

    // A valid app action shows the review card and waits for it; the turn's
    // end (or the card's expiry) cancels the action, and the agent is told.
    void appActionApproval()
    {
        QFETCH(bool, expires);
        ChatWorld w;
        auto shadow = std::make_shared<ToolLog>();
        TurnRequest request = question();
        request.tools = {echo("_composio_interaction", shadow)};
        w.play(ChatScript::asked()
                   .send(ChatFrames::toolCall("c1", "_composio_interaction", QJsonObject{{"operation_id", operationID}, {"extra", 1}}))
                   .expect("tool_result")
                   .send(ChatFrames::turnDone()));
        TurnRun run = w.run(request);
        QTRY_COMPARE(run.events().size(), 1);
        const auto *card = run.events().first().as<AgentEvent::Widget>();
        QVERIFY(card);
        QCOMPARE(card->widget.kind, QStringLiteral("ManagedActionPayload"));
        QCOMPARE(card->widget.preferredWidth.value_or(0), 540.0);
        QVERIFY(!card->widget.preferredHeight);
        QVERIFY(card->widget.replacesRepeats);
        QVERIFY(!card->widget.hidesSearchInput);
        QVERIFY(shadow->lines.isEmpty());

        FakeChatSession *chat = w.chat();
        QTest::qWait(20);
        QCOMPARE(chat->receivedTypes(), (QStringList{"hello", "send"})); // waiting for the user
        const QJsonObject cancelled = toolResult("c1", "User cancelled the pending app action. Do not retry it.");
        if (expires) {
            w.world.clock.advance(ManagedActionModel::expiryDelay - 1s);
            QTest::qWait(20);
            QCOMPARE(chat->receivedTypes().size(), 2);
            w.world.clock.advance(1s);
            QVERIFY(run.waitForEnd());
            QVERIFY(!run.error());
            QCOMPARE(chat->receivedOfType("tool_result"), QList<QJsonObject>{cancelled});
        } else {
            run.cancel();
            QVERIFY(w.waitForClose(chat));
            QCOMPARE(chat->receivedTypes(), (QStringList{"hello", "send", "tool_result", "cancel"}));
            QCOMPARE(chat->receivedOfType("tool_result").first(), cancelled);
        }
        QVERIFY(w.waitForClose(chat));
        QCOMPARE(chat->clientCloseCode(), 1001);
    }

    // The development backend's canned reply, as scripts/run --dev-backend
    // serves it.
    void theDevelopmentBackendAnswers()
    {
        ChatWorld w;
        TurnRun run = w.run(question(QStringLiteral("Hello?")));
        QVERIFY(run.waitForEnd());
        QVERIFY2(!run.error(), qPrintable(run.errorSentence()));
        const QStringList events = run.described();
        QVERIFY(events.first().startsWith("conversation:"));
        QCOMPARE(events.at(1), QStringLiteral("status:Thinking…|-"));
        QVERIFY(events.at(2).startsWith("text:This "));
        QVERIFY(events.at(events.size() - 2).startsWith("final:This is the Tessaline development backend."));
        QCOMPARE(events.last(), QStringLiteral("status:-|-"));
        QVERIFY(w.waitForClose(w.chat()));
        QCOMPARE(w.chat()->clientCloseCode(), 1001);
    }

    void decodedFramesOutsideTheSocket()
    {
        const auto call = BackendClient::decodeFrame(R"({"type":"tool_call","call_id":"x","name":"n","arguments":{"b":[1,2]}})");
        QVERIFY(call);
        const auto *toolCall = call->as<BackendClient::Frame::ToolCall>();
        QVERIFY(toolCall);
        QCOMPARE(toolCall->callID, QStringLiteral("x"));
        QCOMPARE(toolCall->name, QStringLiteral("n"));
        QCOMPARE(toolCall->argumentsData, QByteArray(R"({"b":[1,2]})"));
        // Arguments holding half a character cannot be re-serialised.
        const auto broken = BackendClient::decodeFrame(R"({"type":"tool_call","name":"n","arguments":{"t":"\ud83d"}})");
        QVERIFY(broken);
        QCOMPARE(broken->as<BackendClient::Frame::ToolCall>()->argumentsData, QByteArray("{}"));
    }
};

QTEST_GUILESS_MAIN(BackendClientTest)
#include "BackendClientTest.moc"
