#include "BackendWorld.h"
#include "FakeNetworkPathMonitor.h"

#include "Tessaline/Backend/ClientErrorReporter.h"
#include "Tessaline/Backend/Connectivity.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

using namespace Tessaline;
using namespace Tessaline::Testing;

Q_DECLARE_METATYPE(Tessaline::ClientError)

namespace {

const QString diagnostics = QStringLiteral("/v1/analytics/diagnostics");

struct ReporterWorld : BackendWorld
{
    ClientErrorReporter reporter{http, AppConfig(defaults), BundleInfo{QStringLiteral("1.4.2"), QStringLiteral("412")}};

    int posts() const { return backend.count("POST", diagnostics); }
};

// The socket error a WebSocket reports when its server answers the upgrade
// with `answer` (or, without one, when nothing listens).
TransportError webSocketFailure(const QByteArray &answer)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    if (answer.isEmpty())
        server.close();
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, answer] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
            socket->readAll();
            socket->write(answer);
        });
    });
    QWebSocket socket;
    std::optional<TransportError> failure;
    QObject::connect(&socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &socket,
                     [&](QAbstractSocket::SocketError error) {
                         if (!failure) // the first error says what happened
                             failure = TransportError::fromWebSocket(socket, error);
                     });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/chat").arg(port)));
    QElapsedTimer timer;
    timer.start();
    while (!failure && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return failure.value_or(TransportError{});
}

} // namespace

class ClientErrorReporterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void failureCodes_data()
    {
        QTest::addColumn<ClientError>("error");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("platformCode");
        QTest::newRow("client certificate required") << ClientError(TransportError{-1206, {}}) << "tls" << -1206;
        QTest::newRow("untrusted certificate") << ClientError(TransportError{-1202, {}}) << "tls" << -1202;
        QTest::newRow("secure connection failed") << ClientError(TransportError{-1200, {}}) << "tls" << -1200;
        QTest::newRow("transport time-out") << ClientError(TransportError{-1001, {}}) << "timeout" << -1001;
        QTest::newRow("not connected") << ClientError(TransportError{-1009, {}}) << "network" << -1009;
        QTest::newRow("bad server response") << ClientError(TransportError{-1011, {}}) << "network" << -1011;
        QTest::newRow("turn timed out") << ClientError(BackendError::timedOut()) << "timeout" << 0;
        QTest::newRow("connection failed") << ClientError(BackendError::connectionFailed("unreadable frame")) << "network" << 0;
        QTest::newRow("server error") << ClientError(BackendError::server("rate_limited", "x")) << "service" << 0;
        QTest::newRow("not signed in") << ClientError(BackendError::notSignedIn()) << "service" << 0;
        QTest::newRow("cancelled") << ClientError(CancellationError{}) << "unknown" << 0;
        QTest::newRow("anything else") << ClientError(UnclassifiedError{"speech failed"}) << "unknown" << 0;
    }

    void failureCodes()
    {
        QFETCH(ClientError, error);
        QFETCH(QString, code);
        QFETCH(int, platformCode);
        QCOMPARE(ClientFailure::code(error), (ClientFailure::Code{code, platformCode}));
    }

    void qtErrorsMapOntoTheSameCodes_data()
    {
        QTest::addColumn<int>("mapped");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("offline");
        auto reply = [](QNetworkReply::NetworkError e) { return TransportError::fromNetworkReply(e, {}).code; };
        auto socket = [](QAbstractSocket::SocketError e) { return TransportError::fromSocket(e, {}).code; };
        QTest::newRow("refused connection") << reply(QNetworkReply::ConnectionRefusedError) << -1004 << true;
        QTest::newRow("closed by the host") << reply(QNetworkReply::RemoteHostClosedError) << -1005 << true;
        QTest::newRow("unknown host") << reply(QNetworkReply::HostNotFoundError) << -1003 << true;
        QTest::newRow("network down") << reply(QNetworkReply::TemporaryNetworkFailureError) << -1009 << true;
        QTest::newRow("reply time-out") << reply(QNetworkReply::TimeoutError) << -1001 << false;
        QTest::newRow("TLS handshake") << reply(QNetworkReply::SslHandshakeFailedError) << -1200 << false;
        QTest::newRow("cancelled reply") << reply(QNetworkReply::OperationCanceledError) << -999 << false;
        QTest::newRow("socket refused") << socket(QAbstractSocket::ConnectionRefusedError) << -1004 << true;
        QTest::newRow("socket unknown host") << socket(QAbstractSocket::HostNotFoundError) << -1003 << true;
        QTest::newRow("socket network error") << socket(QAbstractSocket::NetworkError) << -1009 << true;
        QTest::newRow("socket time-out") << socket(QAbstractSocket::SocketTimeoutError) << -1001 << false;
        // Real WebSockets: nothing listening is offline, a refused upgrade is not.
        QTest::newRow("WebSocket to a closed port") << webSocketFailure({}).code << -1004 << true;
        QTest::newRow("WebSocket upgrade refused")
            << webSocketFailure("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n").code << -1011 << false;
    }

    void qtErrorsMapOntoTheSameCodes()
    {
        QFETCH(int, mapped);
        QFETCH(int, expected);
        QFETCH(bool, offline);
        QCOMPARE(mapped, expected);
        FakeNetworkPathMonitor monitor;
        Connectivity online(monitor);
        QCOMPARE(ClientFailure::isOffline(online, ClientError(TransportError{mapped, {}})), offline);
    }

    void offlineFollowsTheMonitorFirst()
    {
        FakeNetworkPathMonitor monitor;
        Connectivity connectivity(monitor);
        QVERIFY(!ClientFailure::isOffline(connectivity, std::nullopt));
        QVERIFY(!ClientFailure::isOffline(connectivity, ClientError(BackendError::timedOut())));
        monitor.update(Platform::NetworkPathStatus::unsatisfied);
        QTRY_VERIFY(!connectivity.isOnline());
        QVERIFY(ClientFailure::isOffline(connectivity, std::nullopt));
        QVERIFY(ClientFailure::isOffline(connectivity, ClientError(BackendError::timedOut())));
    }

    void theRecordSentForAFailure()
    {
        ReporterWorld w;
        const auto session = w.signIn(QStringLiteral("Person@Example.com"));
        w.reporter.report(w.auth, QStringLiteral("assistant"), ClientError(TransportError{-1202, {}}));
        w.reporter.report(w.auth, QStringLiteral("speech"), std::nullopt);
        QTRY_COMPARE(w.posts(), 2);
        QTRY_VERIFY(!w.reporter.isSending());
        const auto first = w.backend.requests("POST", diagnostics).at(0);
        QCOMPARE(first.bearerToken(), session.accessToken);
        QCOMPARE(first.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = first.json();
        QCOMPARE(body.keys(), (QStringList{"app_build", "app_version", "code", "diagnostic_id", "platform_code", "source"}));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(body.value("diagnostic_id").toString())
                    .hasMatch());
        QCOMPARE(body.value("source"), QJsonValue("assistant"));
        QCOMPARE(body.value("code"), QJsonValue("tls"));
        QCOMPARE(body.value("platform_code"), QJsonValue(-1202));
        QCOMPARE(body.value("app_version"), QJsonValue("1.4.2"));
        QCOMPARE(body.value("app_build"), QJsonValue("412"));
        const QJsonObject second = w.backend.requests("POST", diagnostics).at(1).json();
        QCOMPARE(second.value("code"), QJsonValue("speech"));
        QCOMPARE(second.value("platform_code"), QJsonValue(0));
    }

    void nothingIsQueuedWithoutAKnownAccount()
    {
        ReporterWorld w;
        w.reporter.report(w.auth, QStringLiteral("assistant"), std::nullopt);
        QCOMPARE(w.reporter.queuedCount(), 0);
        w.signIn(std::nullopt); // signed in, but the e-mail is not known
        w.reporter.report(w.auth, QStringLiteral("assistant"), std::nullopt);
        QCOMPARE(w.reporter.queuedCount(), 0);
        QVERIFY(!w.reporter.isSending());
    }

    void atMostTwelveWait()
    {
        ReporterWorld w;
        w.signIn(QStringLiteral("a@example.com"));
        w.backend.enqueue("POST", diagnostics, FakeResponse::json(QJsonObject{}).after(std::chrono::seconds(5)));
        w.reporter.report(w.auth, QStringLiteral("assistant"), std::nullopt); // taken by the loop at once
        QTRY_COMPARE(w.posts(), 1);
        for (int i = 0; i < 13; ++i)
            w.reporter.report(w.auth, QStringLiteral("dictation"), std::nullopt);
        QCOMPARE(w.reporter.queuedCount(), 12);
        w.clock.advance(std::chrono::seconds(5));
        QTRY_COMPARE(w.posts(), 13);
    }

    void retries_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("attempts");
        QTest::newRow("503 three times") << 503 << 3;
        QTest::newRow("429 is retried") << 429 << 3;
        QTest::newRow("401 is not") << 401 << 1;
        QTest::newRow("404 is not") << 404 << 1;
    }

    void retries()
    {
        QFETCH(int, status);
        QFETCH(int, attempts);
        ReporterWorld w;
        w.signIn(QStringLiteral("a@example.com"));
        for (int i = 0; i < 3; ++i)
            w.backend.enqueue("POST", diagnostics, FakeResponse::empty(status));
        w.reporter.report(w.auth, QStringLiteral("assistant"), std::nullopt);
        QTRY_COMPARE(w.posts(), 1);
        w.reporter.report(w.auth, QStringLiteral("dictation"), std::nullopt);
        for (int attempt = 2; attempt <= attempts; ++attempt) {
            // The answer has been read and the retry delay armed.
            QTRY_VERIFY(w.clock.timeUntilNextDue() == std::optional<Duration>(std::chrono::seconds(30)));
            w.clock.advance(std::chrono::seconds(29));
            QTest::qWait(20);
            QCOMPARE(w.posts(), attempt - 1);
            w.clock.advance(std::chrono::seconds(1));
            if (attempt < attempts)
                QTRY_COMPARE(w.posts(), attempt);
        }
        // After the last attempt the report is dropped and the next one is
        // tried at once.
        QTRY_COMPARE(w.posts(), attempts + 1);
        const auto all = w.backend.requests("POST", diagnostics);
        QCOMPARE(all.first().json().value("diagnostic_id"), all.at(attempts - 1).json().value("diagnostic_id"));
        QCOMPARE(all.last().json().value("source"), QJsonValue("dictation"));
        QTRY_VERIFY(!w.reporter.isSending());
    }

    void aReportGoesOutOnlyUnderItsAccount()
    {
        ReporterWorld w;
        w.signIn(QStringLiteral("first@example.com"));
        w.backend.enqueue("POST", diagnostics, FakeResponse::json(QJsonObject{}).after(std::chrono::seconds(5)));
        w.reporter.report(w.auth, QStringLiteral("assistant"), std::nullopt);
        QTRY_COMPARE(w.posts(), 1);
        w.reporter.report(w.auth, QStringLiteral("assistant"), std::nullopt); // waits, made by first@
        w.signIn(QStringLiteral("second@example.com"));
        w.clock.advance(std::chrono::seconds(5));
        QTRY_VERIFY(!w.reporter.isSending());
        QCOMPARE(w.posts(), 1);
        QCOMPARE(w.reporter.queuedCount(), 0);
    }

    void aDiscardedReporterStops()
    {
        BackendWorld w;
        w.signIn(QStringLiteral("a@example.com"));
        w.backend.enqueue("POST", diagnostics, FakeResponse::empty(503));
        auto reporter = std::make_unique<ClientErrorReporter>(w.http, AppConfig(w.defaults));
        reporter->report(w.auth, QStringLiteral("assistant"), std::nullopt);
        QTRY_COMPARE(w.backend.count("POST", diagnostics), 1);
        QTest::qWait(20);
        reporter.reset();
        w.clock.advance(std::chrono::seconds(30));
        QTest::qWait(50);
        QCOMPARE(w.backend.count("POST", diagnostics), 1);
    }
};

QTEST_GUILESS_MAIN(ClientErrorReporterTest)
#include "ClientErrorReporterTest.moc"
