#include "../Backend/BackendWorld.h"

#include "Tessaline/Settings/Feedback/FeedbackSubmission.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

Q_DECLARE_METATYPE(Tessaline::Testing::FakeResponse)

namespace {

const QString feedback = QStringLiteral("/v1/feedback");
const QUuid draftID = QUuid::fromString(QStringLiteral("5b1a6f3e-2c4d-4e8f-9a0b-1c2d3e4f5a6b"));

FeedbackDraft draft()
{
    return {draftID, QStringLiteral("  A title \n"), QStringLiteral("\n The note.  ")};
}

FakeResponse confirmation(const QJsonValue &id, const QJsonValue &status = QStringLiteral("received"), int code = 200)
{
    QJsonObject reply{{"status", status}};
    if (!id.isUndefined())
        reply.insert("id", id);
    return FakeResponse::json(reply, code);
}

} // namespace

// The one send of a feedback note: what it posts, and which replies count
// as received.
class FeedbackSubmissionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void postsTheTrimmedDraftWithTheVersions()
    {
        BackendWorld world;
        world.signIn(QStringLiteral("dev@example.com"));
        const auto sent = QCoro::waitFor(FeedbackSubmission::send(draft(), &world.auth, "dev@example.com"));
        QVERIFY(sent);
        const RecordedRequest request = world.backend.requests("POST", feedback).first();
        QVERIFY(world.backend.acceptsAccessToken(request.bearerToken()));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(FeedbackSubmission::body(draft(), BundleInfo{"1.2.3", ""}),
                 (QJsonObject{{"submission_id", "5B1A6F3E-2C4D-4E8F-9A0B-1C2D3E4F5A6B"},
                              {"title", "A title"},
                              {"message", "The note."},
                              {"app_version", "1.2.3"},
                              {"app_build", ""}}));
        QCOMPARE(request.json(), FeedbackSubmission::body(draft()));
    }

    void acceptsOnlyAConfirmationOfThisDraft_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QString>("failure");
        const QString upper = QStringLiteral("5B1A6F3E-2C4D-4E8F-9A0B-1C2D3E4F5A6B");
        QTest::newRow("confirmed") << confirmation(upper) << "";
        QTest::newRow("confirmed in lower case") << confirmation(upper.toLower()) << "";
        QTest::newRow("another identifier") << confirmation(QUuid::createUuid().toString(QUuid::WithoutBraces))
                                            << FeedbackSubmission::notSentMessage;
        QTest::newRow("no identifier") << confirmation(QJsonValue::Undefined) << FeedbackSubmission::notSentMessage;
        QTest::newRow("not received") << confirmation(upper, "queued") << FeedbackSubmission::notSentMessage;
        QTest::newRow("not an object") << FakeResponse::text("received") << FeedbackSubmission::notSentMessage;
        QTest::newRow("401") << confirmation(upper, "received", 401) << FeedbackSubmission::signInAgainMessage;
        QTest::newRow("404") << FakeResponse::empty(404) << FeedbackSubmission::unavailableMessage;
        QTest::newRow("429") << FakeResponse::empty(429) << FeedbackSubmission::rateLimitedMessage;
        QTest::newRow("500") << FakeResponse::empty(500) << FeedbackSubmission::notSentMessage;
    }
    void acceptsOnlyAConfirmationOfThisDraft()
    {
        QFETCH(FakeResponse, reply);
        QFETCH(QString, failure);
        BackendWorld world;
        world.signIn(QStringLiteral("dev@example.com"));
        world.backend.enqueue("POST", feedback, reply);
        const auto sent = QCoro::waitFor(FeedbackSubmission::send(draft(), &world.auth, "dev@example.com"));
        QCOMPARE(sent.has_value(), failure.isEmpty());
        if (!sent)
            QCOMPARE(FeedbackSubmission::describe(sent.error()), failure);
    }

    void sendsNothingForAnotherAccountOrOnceCancelled()
    {
        BackendWorld world;
        world.signIn(QStringLiteral("dev@example.com"));
        const auto other = QCoro::waitFor(FeedbackSubmission::send(draft(), &world.auth, "someone@example.com"));
        QVERIFY(!other);
        QCOMPARE(FeedbackSubmission::describe(other.error()), FeedbackSubmission::accountChangedMessage);

        const CancellationHandle cancel = CancellationHandle::create();
        cancel.cancel();
        const auto cancelled = QCoro::waitFor(FeedbackSubmission::send(draft(), &world.auth, "dev@example.com", cancel));
        QVERIFY(!cancelled);
        QCOMPARE(std::get<TransportError>(cancelled.error()).code, int(TransportError::cancelled));
        QCOMPARE(world.backend.count("POST", feedback), 0);

        QCoro::waitFor(world.auth.signOut());
        const auto signedOut = QCoro::waitFor(FeedbackSubmission::send(draft(), &world.auth, "dev@example.com"));
        QVERIFY(!signedOut);
        QVERIFY(std::holds_alternative<AuthStore::AuthError>(signedOut.error()));
        QCOMPARE(world.backend.count("POST", feedback), 0);
    }

    // A base address with a path keeps it in front of "v1/feedback".
    void postsBelowTheBasePath()
    {
        BackendWorld world;
        world.signIn(QStringLiteral("dev@example.com"));
        world.defaults.setString(AppConfig::backendBaseURLKey, world.backend.baseURL().toString() + "/api");
        world.backend.enqueue("POST", "/api/v1/feedback", confirmation(draftID.toString(QUuid::WithoutBraces)));
        const auto sent = QCoro::waitFor(FeedbackSubmission::send(draft(), &world.auth, "dev@example.com"));
        QVERIFY(sent);
        QCOMPARE(world.backend.count("POST", "/api/v1/feedback"), 1);
        QCOMPARE(world.backend.count("POST", feedback), 0);
    }

    // Below HTTP: the network's own error for a closed port and a silent
    // server (the request's time-out on the session's clock), and the
    // unreachable sentence for a peer that does not speak HTTP.
    void failsBelowHTTP_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::newRow("closed port") << "closed";
        QTest::newRow("silent server") << "silent";
        QTest::newRow("not HTTP") << "garbage";
    }
    void failsBelowHTTP()
    {
        QFETCH(QString, peer);
        BackendWorld world;
        world.signIn(QStringLiteral("dev@example.com"));
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        if (peer == QLatin1String("closed")) {
            server.close();
        } else if (peer == QLatin1String("garbage")) {
            connect(&server, &QTcpServer::newConnection, &server, [&server] {
                QTcpSocket *socket = server.nextPendingConnection();
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("SSH-2.0-OpenSSH_9.2\r\n\r\n");
                    socket->disconnectFromHost();
                });
            });
        }
        world.defaults.setString(AppConfig::backendBaseURLKey, QStringLiteral("http://127.0.0.1:%1").arg(port));
        auto sending = FeedbackSubmission::send(draft(), &world.auth, "dev@example.com");
        if (peer == QLatin1String("silent")) {
            QTRY_VERIFY(server.hasPendingConnections());
            QTest::qWait(100); // the request's bytes go out
            world.clock.advance(std::chrono::seconds(31));
        }
        const auto sent = QCoro::waitFor(std::move(sending));
        QVERIFY(!sent);
        const QString sentence = FeedbackSubmission::describe(sent.error());
        QVERIFY(!sentence.isEmpty());
        if (peer == QLatin1String("garbage"))
            QVERIFY2(std::holds_alternative<TransportError>(sent.error())
                         || sentence == FeedbackSubmission::unreachableMessage,
                     qPrintable(sentence));
        else
            QVERIFY2(std::holds_alternative<TransportError>(sent.error()), qPrintable(sentence));
        if (peer == QLatin1String("silent"))
            QCOMPARE(std::get<TransportError>(sent.error()).code, TransportError::timedOut);
    }
};

QTEST_GUILESS_MAIN(FeedbackSubmissionTest)
#include "FeedbackSubmissionTest.moc"
