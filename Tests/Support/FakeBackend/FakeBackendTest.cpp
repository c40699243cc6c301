#include "FakeBackend.h"
#include "ManualClock.h"

#include "Tessaline/Core/HttpSession.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

struct Client
{
    QWebSocket socket;
    QStringList received;
    std::optional<TransportError> failure;
    bool disconnected = false;

    explicit Client(const QUrl &url)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString &message) { received << message; });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket,
                         [this](const QByteArray &message) { received << QStringLiteral("binary:") + QString::fromUtf8(message); });
        QObject::connect(&socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &socket,
                         [this](QAbstractSocket::SocketError error) {
                             if (!failure) // the first error says what happened
                                 failure = TransportError::fromWebSocket(socket, error);
                         });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { disconnected = true; });
        socket.open(url);
    }
};

} // namespace

// The loopback backend itself, as the agent-turn tests rely on it.
class FakeBackendTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void httpScriptsAnswerInOrder()
    {
        ManualClock clock;
        HttpSession http(clock);
        FakeBackend backend(clock);
        QVERIFY(backend.listen());
        backend.route("GET", "/v1/auth/me", [](const RecordedRequest &) { return FakeResponse::json(QJsonObject{{"from", "route"}}); });
        backend.enqueue("GET", "/v1/auth/me", FakeResponse::empty(503));
        HttpRequest request;
        request.url = backend.url("/v1/auth/me");
        QCOMPARE(QCoro::waitFor(http.send(request))->status, 503);
        QCOMPARE(QCoro::waitFor(http.send(request))->body, QByteArray("{\"from\":\"route\"}"));
        request.url = backend.url("/v1/unknown");
        QCOMPARE(QCoro::waitFor(http.send(request))->status, 404);
        QCOMPARE(backend.count("GET", "/v1/auth/me"), 2);
    }

    void aChatScriptPlaysStepByStepOnTheClock()
    {
        ManualClock clock;
        FakeBackend backend(clock);
        QVERIFY(backend.listen());
        backend.enqueueChat(ChatScript::greeting()
                                .expect("send")
                                .send({{"type", "text_delta"}, {"text", "Hi"}})
                                .wait(std::chrono::seconds(60))
                                .sendBinary("{\"type\":\"turn_done\"}")
                                .close(4000, "bye"));
        Client client(backend.chatURL());
        QTRY_COMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
        client.socket.sendTextMessage("{\"type\":\"hello\",\"access_token\":\"t\"}");
        QTRY_COMPARE(client.received, QStringList{"{\"type\":\"ready\"}"});
        client.socket.sendTextMessage("{\"type\":\"send\",\"message\":\"q\"}");
        QTRY_COMPARE(client.received.size(), 2);
        clock.advance(std::chrono::seconds(59));
        QTest::qWait(30);
        QCOMPARE(client.received.size(), 2);
        clock.advance(std::chrono::seconds(1));
        QTRY_COMPARE(client.received.size(), 3);
        QCOMPARE(client.received.last(), QStringLiteral("binary:{\"type\":\"turn_done\"}"));
        QTRY_VERIFY(client.disconnected);
        QCOMPARE(int(client.socket.closeCode()), 4000);

        FakeChatSession *session = backend.chatSessions().value(0);
        QVERIFY(session);
        QCOMPARE(session->receivedTypes(), (QStringList{"hello", "send"}));
        QVERIFY(session->mismatches().isEmpty());
        QVERIFY(session->scriptFinished());
        // The upgrade itself was recorded, without an Authorization header.
        QCOMPARE(backend.count("GET", "/v1/chat"), 1);
        QVERIFY(backend.requests("GET", "/v1/chat").at(0).header("Authorization").isEmpty());
    }

    void refusedUpgradesAndOtherPaths()
    {
        ManualClock clock;
        FakeBackend backend(clock);
        QVERIFY(backend.listen());
        backend.refuseNextChatUpgrade(403);
        Client refused(backend.chatURL());
        QTRY_VERIFY(refused.failure);
        QCOMPARE(refused.failure->code, int(TransportError::badServerResponse));

        QUrl elsewhere = backend.chatURL();
        elsewhere.setPath("/v1/other");
        Client other(elsewhere);
        QTRY_VERIFY(other.failure);
        QVERIFY(backend.chatSessions().isEmpty());

        // The next connection is accepted again, and can be dropped by hand.
        Client accepted(backend.chatURL());
        QTRY_COMPARE(backend.chatSessions().size(), 1);
        backend.chatSessions().first()->drop();
        QTRY_VERIFY(accepted.disconnected);
    }
};

QTEST_GUILESS_MAIN(FakeBackendTest)
#include "FakeBackendTest.moc"
