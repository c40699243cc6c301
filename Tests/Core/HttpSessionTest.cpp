#include "FakeHttpServer.h"
#include "ManualClock.h"
#include "TaskProbe.h"

#include "Tessaline/Core/HttpSession.h"

#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace Tessaline;
using namespace Tessaline::Testing;

class HttpSessionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyStatusIsAResponse()
    {
        ManualClock clock;
        HttpSession http(clock);
        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        server.enqueue("PATCH", "/v1/auth/me",
                       FakeResponse::json(QJsonObject{{"ok", true}}, 201).withHeader("X-Audio-Sample-Rate", "24000"));
        HttpRequest request;
        request.method = "PATCH";
        request.url = server.url("/v1/auth/me");
        request.headers = {{"Content-Type", "application/json"}};
        request.body = "{\"first_name\":\"A\"}";
        const auto created = QCoro::waitFor(http.send(request));
        QVERIFY(created);
        QCOMPARE(created->status, 201);
        QVERIFY(created->isSuccess());
        QCOMPARE(created->body, QByteArray("{\"ok\":true}"));
        QCOMPARE(created->header("x-audio-sample-rate"), QByteArray("24000"));
        QCOMPARE(server.requests().at(0).body, request.body);

        request.url = server.url("/nowhere");
        const auto missing = QCoro::waitFor(http.send(request));
        QVERIFY(missing);
        QCOMPARE(missing->status, 404);
        QVERIFY(!missing->isSuccess());
    }

    void timesOutOnTheClock()
    {
        ManualClock clock;
        HttpSession http(clock);
        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        server.enqueue("GET", "/slow", FakeResponse::json(QJsonObject{}).after(std::chrono::seconds(20)));
        HttpRequest request;
        request.url = server.url("/slow");
        request.timeout = std::chrono::seconds(10);
        TaskProbe probe(http.send(request));
        QTRY_COMPARE(server.requests().size(), 1);
        clock.advance(std::chrono::seconds(9));
        QTest::qWait(20);
        QVERIFY(!probe.isDone());
        clock.advance(std::chrono::seconds(1));
        QTRY_VERIFY(probe.isDone());
        QVERIFY(!probe.value());
        QCOMPARE(probe.value().error().code, int(TransportError::timedOut));
    }

    void aRequestRunningWhenTheSessionGoesEndsAsCancelled()
    {
        ManualClock clock;
        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        server.enqueue("GET", "/slow", FakeResponse::json(QJsonObject{}).after(std::chrono::seconds(20)));
        HttpRequest request;
        request.url = server.url("/slow");
        auto http = std::make_unique<HttpSession>(clock);
        TaskProbe probe(http->send(request));
        QTRY_COMPARE(server.requests().size(), 1);
        http.reset();
        // Not from inside the destruction: from the event loop.
        QVERIFY(!probe.isDone());
        QTRY_VERIFY(probe.isDone());
        QVERIFY(!probe.value());
        QCOMPARE(probe.value().error().code, int(TransportError::cancelled));
    }

    void transportFailures()
    {
        ManualClock clock;
        HttpSession http(clock);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/auth/setup").arg(port));
        const auto refused = QCoro::waitFor(http.send(request));
        QVERIFY(!refused);
        QCOMPARE(refused.error().code, int(TransportError::cannotConnectToHost));

        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        for (int i = 0; i < 3; ++i) // Qt resends once on a dropped connection
            server.enqueue("GET", "/drop", FakeResponse::dropped());
        request.url = server.url("/drop");
        const auto dropped = QCoro::waitFor(http.send(request));
        QVERIFY(!dropped);
        QCOMPARE(dropped.error().code, int(TransportError::networkConnectionLost));
    }
};

QTEST_GUILESS_MAIN(HttpSessionTest)
#include "HttpSessionTest.moc"
