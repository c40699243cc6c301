// The support chat's client against the loopback backend: what it asks,
// which answers are a conversation, and the sentence every other answer
// gives.
#include "../Backend/BackendWorld.h"

#include "Tessaline/Settings/Support/SupportClient.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

Q_DECLARE_METATYPE(Tessaline::Testing::FakeResponse)

namespace {

const QString messageID = QStringLiteral("5b1a6f3e-2c4d-4e8f-9a0b-1c2d3e4f5a6b");
const QString upperID = QStringLiteral("5B1A6F3E-2C4D-4E8F-9A0B-1C2D3E4F5A6B");
const QString account = QStringLiteral("dev@example.com");

QByteArray errorBody(const QString &message)
{
    return QJsonDocument(QJsonObject{{"error", QJsonObject{{"message", message}}}}).toJson(QJsonDocument::Compact);
}

// Runs a task to its end while the manual clock stands still.
template <typename T> T finish(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

class SupportClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsOutgoingMessages_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("sent");
        // One user-perceived character of two scalars: e and a combining accent.
        const QString accented = QStringLiteral("e\u0301");
        QTest::newRow("plain") << QJsonObject{{"id", messageID}, {"text", "Hello"}} << "Hello";
        QTest::newRow("trimmed") << QJsonObject{{"id", upperID}, {"text", " \n Hello\t\n"}} << "Hello";
        QTest::newRow("4000 characters") << QJsonObject{{"id", messageID}, {"text", accented.repeated(4000)}}
                                         << accented.repeated(4000);
        QTest::newRow("4000 after trimming") << QJsonObject{{"id", messageID}, {"text", "  " + QString(4000, 'a') + "\n"}}
                                             << QString(4000, 'a');
        QTest::newRow("4001 characters") << QJsonObject{{"id", messageID}, {"text", accented.repeated(4001)}} << QString();
        QTest::newRow("only white space") << QJsonObject{{"id", messageID}, {"text", " \n\t "}} << QString();
        QTest::newRow("not an identifier") << QJsonObject{{"id", "message-1"}, {"text", "Hello"}} << QString();
        QTest::newRow("identifier not text") << QJsonObject{{"id", 7}, {"text", "Hello"}} << QString();
        QTest::newRow("text not text") << QJsonObject{{"id", messageID}, {"text", QJsonArray{"Hello"}}} << QString();
        QTest::newRow("no text") << QJsonObject{{"id", messageID}} << QString();
    }
    void readsOutgoingMessages()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QString, sent);
        const auto message = SupportClient::outgoing(payload);
        if (sent.isNull()) {
            QVERIFY(!message);
            return;
        }
        QVERIFY(message);
        QCOMPARE(message->text, sent);
        QCOMPARE(message->idText(), upperID);
    }

    void turnsFailuresIntoSentences_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("sentence");
        const QString unavailable = QStringLiteral("Support chat isn’t available yet.");
        QTest::newRow("401") << 401 << QByteArray() << QString() << "Sign in again to chat with support.";
        QTest::newRow("404 without an address") << 404 << QByteArray("{}") << QString() << unavailable;
        QTest::newRow("404 with an address") << 404 << QByteArray() << "help@example.com"
                                             << unavailable + " Email help@example.com instead.";
        QTest::newRow("429") << 429 << QByteArray() << QString() << "Please wait a moment, then try again.";
        QTest::newRow("500") << 500 << QByteArray("<html>") << QString() << "Couldn’t reach support. Try again.";
        QTest::newRow("not HTTP") << 0 << QByteArray() << QString() << "Couldn’t reach support. Try again.";
        QTest::newRow("the body's message wins") << 500 << errorBody("Support is resting.") << QString()
                                                 << "Support is resting.";
        QTest::newRow("also over 404") << 404 << errorBody("Gone fishing.") << "help@example.com" << "Gone fishing.";
        QTest::newRow("199 characters") << 500 << errorBody(QString(199, 'x')) << QString() << QString(199, 'x');
        QTest::newRow("200 characters") << 500 << errorBody(QString(200, 'x')) << QString()
                                        << "Couldn’t reach support. Try again.";
        QTest::newRow("empty message") << 429 << errorBody("") << QString() << "Please wait a moment, then try again.";
        QTest::newRow("2xx without messages") << 200 << QByteArray(R"({"messages":{}})") << QString()
                                              << "Couldn’t reach support. Try again.";
    }
    void turnsFailuresIntoSentences()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, address);
        QFETCH(QString, sentence);
        QVERIFY(!SupportClient::conversation(status, body));
        QCOMPARE(SupportClient::failureMessage(status, body, address), sentence);
    }

    // A base address with a path keeps it; the query and the body are exact.
    void asksBelowTheBasePath_data()
    {
        QTest::addColumn<bool>("markRead");
        QTest::newRow("marking read") << true;
        QTest::newRow("leaving unread") << false;
    }
    void asksBelowTheBasePath()
    {
        QFETCH(bool, markRead);
        BackendWorld world;
        world.signIn(account);
        world.defaults.setString(AppConfig::backendBaseURLKey, world.backend.baseURL().toString() + "/api/");
        const QJsonObject reply{{"messages", QJsonArray{QJsonObject{{"text", "Hi"}}}}, {"unread", 1}};
        world.backend.enqueue("GET", "/api/v1/support", FakeResponse::json(reply));
        world.backend.enqueue("POST", "/api/v1/support", FakeResponse::json(reply));

        const auto loaded = finish(SupportClient::load(&world.auth, markRead));
        QVERIFY(loaded);
        QCOMPARE(*loaded, reply);
        const RecordedRequest read = world.backend.requests("GET", "/api/v1/support").first();
        QCOMPARE(read.query.toString(), markRead ? "mark_read=true" : "mark_read=false");
        QVERIFY(world.backend.acceptsAccessToken(read.bearerToken()));
        QVERIFY(read.body.isEmpty());

        const auto message = SupportClient::outgoing({{"id", messageID}, {"text", " Where is my note? "}});
        QVERIFY(message);
        const auto sent = finish(SupportClient::send(*message, &world.auth));
        QVERIFY(sent);
        const RecordedRequest post = world.backend.requests("POST", "/api/v1/support").first();
        QVERIFY(world.backend.acceptsAccessToken(post.bearerToken()));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(post.json(), (QJsonObject{{"message_id", upperID}, {"text", "Where is my note?"}}));
        QCOMPARE(SupportClient::loadRequest(QUrl("https://host/api"), true).timeout, std::chrono::seconds(20));
        QCOMPARE(SupportClient::sendRequest(QUrl("https://host/api"), *message).timeout, std::chrono::seconds(30));
    }

    // The loopback backend keeps the conversation and answers each message.
    void keepsTheConversationOfTheLoopbackBackend()
    {
        BackendWorld world;
        world.signIn(account);
        const auto message = SupportClient::outgoing({{"id", messageID}, {"text", "Hello"}});
        const auto sent = finish(SupportClient::send(*message, &world.auth));
        QVERIFY(sent);
        const QJsonArray messages = sent->value("messages").toArray();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).toObject().value("id").toString(), upperID);
        QCOMPARE(messages.at(1).toObject().value("text").toString(), FakeBackend::supportReply);
        const auto loaded = finish(SupportClient::load(&world.auth, true));
        QVERIFY(loaded);
        QCOMPARE(loaded->value("messages").toArray(), messages);
        QCOMPARE(loaded->value("unread").toInt(), 0);
    }

    void failsWithTheRightSentence_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("backend message") << FakeResponse::json(QJsonObject{{"error", QJsonObject{{"message", "Later."}}}}, 503)
                                         << "Later.";
        QTest::newRow("401") << FakeResponse::empty(401) << "Sign in again to chat with support.";
        QTest::newRow("no messages") << FakeResponse::json(QJsonObject{{"status", "ok"}}) << "Couldn’t reach support. Try again.";
        QTest::newRow("not JSON") << FakeResponse::text("messages") << "Couldn’t reach support. Try again.";
    }
    void failsWithTheRightSentence()
    {
        QFETCH(FakeResponse, reply);
        QFETCH(QString, sentence);
        BackendWorld world;
        world.signIn(account);
        world.backend.enqueue("GET", "/v1/support", reply);
        const auto loaded = finish(SupportClient::load(&world.auth, true, {.supportAddress = QString()}));
        QVERIFY(!loaded);
        QCOMPARE(SupportClient::describe(loaded.error()), sentence);
    }

    void failsWithoutASession()
    {
        BackendWorld world;
        const auto loaded = finish(SupportClient::load(&world.auth, true));
        QVERIFY(!loaded);
        QCOMPARE(SupportClient::describe(loaded.error()), QStringLiteral("Not signed in to Tessaline."));
        QCOMPARE(world.backend.count("GET", "/v1/support"), 0);
    }

    void failsOnAClosedPort()
    {
        BackendWorld world;
        world.signIn(account);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        world.defaults.setString(AppConfig::backendBaseURLKey, QStringLiteral("http://127.0.0.1:%1").arg(port));
        const auto loaded = finish(SupportClient::load(&world.auth, true));
        QVERIFY(!loaded);
        QCOMPARE(SupportClient::describe(loaded.error()), SupportClient::unreachableMessage);
    }

    // A server that never answers: the injected time-out on the session's
    // clock ends the wait.
    void givesUpOnASilentServer()
    {
        BackendWorld world;
        world.signIn(account);
        world.backend.enqueue("GET", "/v1/support", FakeResponse::json(QJsonObject{{"messages", QJsonArray{}}})
                                                       .after(std::chrono::hours(1)));
        auto loading = SupportClient::load(&world.auth, true, {.loadTimeout = std::chrono::seconds(2)});
        QTRY_COMPARE(world.backend.count("GET", "/v1/support"), 1);
        world.clock.advance(std::chrono::seconds(3));
        const auto loaded = QCoro::waitFor(std::move(loading));
        QVERIFY(!loaded);
        QCOMPARE(SupportClient::describe(loaded.error()), SupportClient::unreachableMessage);
    }

    // A peer that answers something that is not HTTP.
    void failsOnAnAnswerThatIsNotHTTP()
    {
        BackendWorld world;
        world.signIn(account);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        connect(&peer, &QTcpServer::newConnection, &peer, [&peer] {
            QTcpSocket *socket = peer.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("SSH-2.0-OpenSSH_9.2\r\nnot a web server\r\n\r\n");
                socket->disconnectFromHost();
            });
        });
        world.defaults.setString(AppConfig::backendBaseURLKey, QStringLiteral("http://127.0.0.1:%1").arg(peer.serverPort()));
        const auto loaded = finish(SupportClient::load(&world.auth, true));
        QVERIFY(!loaded);
        const QString sentence = SupportClient::describe(loaded.error());
        QVERIFY2(sentence == SupportClient::unreachableMessage || sentence == SupportClient::failedMessage,
                 qPrintable(sentence));
    }
};

QTEST_GUILESS_MAIN(SupportClientTest)
#include "SupportClientTest.moc"
