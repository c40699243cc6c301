#include "FakeHttpServer.h"
#include "ManualClock.h"
#include "TaskProbe.h"

#include "Tessaline/Core/HttpSession.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>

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

    void longBodiesStopOneByteOverTheLimit()
    {
        ManualClock clock;
        HttpSession http(clock);
        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        const QByteArray big(3 * 1024 * 1024, 'b');
        server.route("GET", "/big", [&big](const RecordedRequest &) { return FakeResponse::text(big, 200); });
        HttpRequest request;
        request.url = server.url("/big");
        request.maxBodyBytes = big.size();
        const auto whole = QCoro::waitFor(http.send(request));
        QVERIFY(whole);
        QCOMPARE(whole->body, big);

        request.maxBodyBytes = 1000;
        const auto cut = QCoro::waitFor(http.send(request));
        QVERIFY(cut);
        QCOMPARE(cut->status, 200);
        QCOMPARE(cut->body, big.left(1001));
    }

    // A body without end is read up to the request's cap and no further:
    // the request fails saying so (or, with maxBodyBytes, carries one byte
    // more than it allows) and the connection is given up, so the server
    // stops sending.
    void endlessBodiesStopAtTheCap_data()
    {
        QTest::addColumn<std::optional<qint64>>("maximumBodySize");
        QTest::addColumn<std::optional<qint64>>("maxBodyBytes");
        QTest::newRow("the default cap") << std::optional<qint64>() << std::optional<qint64>();
        QTest::newRow("a reader's own cap") << std::optional<qint64>(256 * 1024) << std::optional<qint64>();
        QTest::newRow("a limit the caller reads past") << std::optional<qint64>() << std::optional<qint64>(1000);
    }
    void endlessBodiesStopAtTheCap()
    {
        QFETCH(std::optional<qint64>, maximumBodySize);
        QFETCH(std::optional<qint64>, maxBodyBytes);
        ManualClock clock;
        HttpSession http(clock);
        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        server.route("GET", "/endless", [](const RecordedRequest &) { return FakeResponse::endless(); });
        HttpRequest request;
        request.url = server.url("/endless");
        QCOMPARE(request.maximumBodySize, qint64(64) << 20);
        if (maximumBodySize)
            request.maximumBodySize = *maximumBodySize;
        request.maxBodyBytes = maxBodyBytes;
        TaskProbe probe(http.send(request));
        QTRY_VERIFY2_WITH_TIMEOUT(probe.isDone(), qPrintable(QString::number(server.endlessBytesSent())), 30000);
        if (maxBodyBytes) {
            QVERIFY(probe.value());
            QCOMPARE(probe.value()->status, 200);
            QCOMPARE(probe.value()->body, QByteArray(*maxBodyBytes + 1, 'x'));
        } else {
            QVERIFY(!probe.value());
            QCOMPARE(probe.value().error().code, int(TransportError::dataLengthExceedsMaximum));
            QCOMPARE(probe.value().error().description,
                     QStringLiteral("The reply is larger than %1 bytes.").arg(request.maximumBodySize));
        }
        // What the server got out is the cap and what the sockets between
        // hold; then it sends nothing more.
        const qint64 cap = maxBodyBytes.value_or(request.maximumBodySize);
        QTest::qWait(200);
        const qint64 sent = server.endlessBytesSent();
        QVERIFY2(sent < cap + (qint64(32) << 20), qPrintable(QString::number(sent)));
        QTest::qWait(300);
        QCOMPARE(server.endlessBytesSent(), sent);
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

    // Cancelling a request's handle aborts it at once, whether it is waiting
    // for its answer or not yet sent.
    void cancellingAborts()
    {
        ManualClock clock;
        HttpSession http(clock);
        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        server.route("GET", "/never", [](const RecordedRequest &) {
            return FakeResponse::json(QJsonObject{}).after(std::chrono::hours(1));
        });
        HttpRequest request;
        request.url = server.url("/never");
        request.cancellation = CancellationHandle::create();
        TaskProbe waiting(http.send(request));
        QTRY_COMPARE(server.requests().size(), 1);
        QVERIFY(!waiting.isDone());
        request.cancellation.cancel();
        QTRY_VERIFY(waiting.isDone());
        QCOMPARE(waiting.value().error().code, int(TransportError::cancelled));

        // Already cancelled: nothing reaches the server.
        TaskProbe late(http.send(request));
        QVERIFY(late.isDone());
        QCOMPARE(late.value().error().code, int(TransportError::cancelled));
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 1);
    }

    // A request with a body starts from the event loop. Given up before
    // that (cancelled, timed out, a stream cancelled), it ends at once and
    // never goes out, also while the event loop turns on before its reply is
    // deleted, as in a nested loop (a modal alert's): a request that went
    // out after all would finish a second time, for a caller already gone.
    void givenUpBeforeTheBodyGoesOut_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("cancelled") << "cancelled";
        QTest::newRow("timed out") << "timed out";
        QTest::newRow("a stream cancelled") << "stream";
    }
    void givenUpBeforeTheBodyGoesOut()
    {
        QFETCH(QString, way);
        ManualClock clock;
        HttpSession http(clock);
        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        server.route("POST", "/v1/dictation/compose",
                     [](const RecordedRequest &) { return FakeResponse::json(QJsonObject{{"text", "Yes."}}); });
        HttpRequest request;
        request.method = "POST";
        request.url = server.url("/v1/dictation/compose");
        request.headers = {{"Content-Type", "application/json"}};
        request.body = "{\"instruction\":\"First?\"}";
        request.timeout = std::chrono::seconds(10);
        request.cancellation = CancellationHandle::create();
        if (way == QLatin1String("stream")) {
            const std::unique_ptr<HttpStream> stream = http.open(request);
            stream->cancel();
            TaskProbe head(stream->head());
            QVERIFY(head.isDone());
            QVERIFY(!head.value());
            QCOMPARE(head.value().error().code, int(TransportError::cancelled));
        } else {
            TaskProbe probe(http.send(request));
            if (way == QLatin1String("cancelled"))
                request.cancellation.cancel();
            else
                clock.advance(std::chrono::seconds(10));
            QVERIFY(probe.isDone());
            QVERIFY(!probe.value());
            QCOMPARE(probe.value().error().code,
                     int(way == QLatin1String("cancelled") ? TransportError::cancelled : TransportError::timedOut));
        }

        // The loop turns until a later request has had its answer, without
        // the deferred deletions a nested loop leaves to the outer one.
        HttpRequest later = request;
        later.cancellation = {};
        TaskProbe second(http.send(later));
        QDeadlineTimer patience(5000);
        while (!second.isDone() && !patience.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(second.isDone());
        QVERIFY(second.value());
        QCOMPARE(second.value()->status, 200);
        QCOMPARE(server.requests().size(), 1);
    }

    // A request or a stream still running when its session goes away ends
    // as cancelled, heard of from the event loop, not from inside the
    // session's destruction.
    void requestsRunningWhenTheSessionGoesEndAsCancelled()
    {
        ManualClock clock;
        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        server.enqueue("GET", "/slow", FakeResponse::json(QJsonObject{}).after(std::chrono::seconds(20)));
        server.enqueue("GET", "/streamed", FakeResponse::inBlocks({"a", "b"}, 60s));
        auto http = std::make_unique<HttpSession>(clock);
        HttpRequest request;
        request.url = server.url("/slow");
        TaskProbe probe(http->send(request));
        request.url = server.url("/streamed");
        const std::unique_ptr<HttpStream> stream = http->open(request);
        TaskProbe first(stream->next());
        QTRY_VERIFY(first.isDone());
        TaskProbe second(stream->next());
        QTRY_COMPARE(server.requests().size(), 2);
        http.reset();
        QVERIFY(!probe.isDone());
        QVERIFY(!second.isDone());
        QTRY_VERIFY(probe.isDone());
        QVERIFY(!probe.value());
        QCOMPARE(probe.value().error().code, int(TransportError::cancelled));
        QTRY_VERIFY(second.isDone());
        QVERIFY(!second.value());
        QCOMPARE(second.value().error().code, int(TransportError::cancelled));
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

        // A body cut short of its length is a lost connection, not a
        // success carrying half of the body.
        server.enqueue("GET", "/model.json",
                       FakeResponse::inBlocks({"half of it"}, 0s).endingWith(FakeResponse::Ending::closed, 20));
        request.url = server.url("/model.json");
        const auto cut = QCoro::waitFor(http.send(request));
        QVERIFY(!cut);
        QCOMPARE(cut.error().code, int(TransportError::networkConnectionLost));
    }

    // A streamed response: the head first, then each block as it arrives.
    // The time-out counts from the last sign of life, so gaps shorter than
    // it never end the request, however long the whole body takes.
    void streamsBlocksAsTheyArrive()
    {
        ManualClock clock;
        HttpSession http(clock);
        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        server.enqueue("GET", "/v1/tts/stream",
                       FakeResponse::inBlocks({"one", "two", "three"}, 8s).withHeader("X-Audio-Sample-Rate", "24000"));
        HttpRequest request;
        request.url = server.url("/v1/tts/stream");
        request.timeout = 10s;
        const std::unique_ptr<HttpStream> stream = http.open(request);

        TaskProbe head(stream->head());
        QTRY_VERIFY(head.isDone());
        QVERIFY(head.value());
        QCOMPARE(head.value()->status, 200);
        QCOMPARE(head.value()->header("x-audio-sample-rate"), QByteArray("24000"));
        TaskProbe first(stream->next());
        QTRY_VERIFY(first.isDone());
        QVERIFY(first.value());
        QByteArray received = *first.value();
        for (int block = 1; block < 3; ++block) {
            TaskProbe waiting(stream->next());
            QTest::qWait(30);
            QVERIFY(!waiting.isDone());
            clock.advance(8s);
            QTRY_VERIFY(waiting.isDone());
            QVERIFY(waiting.value());
            received += *waiting.value();
        }
        TaskProbe end(stream->next());
        QTRY_VERIFY(end.isDone());
        QVERIFY(end.value());
        QVERIFY(end.value()->isEmpty());
        QCOMPARE(received, QByteArray("onetwothree"));
    }

    void streamFailures_data()
    {
        QTest::addColumn<int>("ending");
        QTest::addColumn<int>("code");
        QTest::newRow("closed short of its length") << int(FakeResponse::Ending::closed)
                                                    << int(TransportError::networkConnectionLost);
        QTest::newRow("reset mid-body") << int(FakeResponse::Ending::reset) << int(TransportError::networkConnectionLost);
        QTest::newRow("held open") << int(FakeResponse::Ending::heldOpen) << int(TransportError::timedOut);
    }

    // What arrived before the failure is read first; then the failure.
    void streamFailures()
    {
        QFETCH(int, ending);
        QFETCH(int, code);
        ManualClock clock;
        HttpSession http(clock);
        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        server.enqueue("GET", "/model.bin",
                       FakeResponse::inBlocks({"half of it"}, 0s).endingWith(FakeResponse::Ending(ending), 20));
        HttpRequest request;
        request.url = server.url("/model.bin");
        request.timeout = 10s;
        const std::unique_ptr<HttpStream> stream = http.open(request);
        TaskProbe first(stream->next());
        QTRY_VERIFY(first.isDone());
        QVERIFY(first.value());
        const QByteArray received = *first.value();

        TaskProbe failing(stream->next());
        if (FakeResponse::Ending(ending) == FakeResponse::Ending::heldOpen) {
            QTest::qWait(30);
            clock.advance(9s);
            QTest::qWait(30);
            QVERIFY(!failing.isDone());
            clock.advance(1s);
        }
        QTRY_VERIFY(failing.isDone());
        QVERIFY(!failing.value());
        const std::optional<TransportError> failure = failing.value().error();
        QCOMPARE(received, QByteArray("half of it"));
        QCOMPARE(failure->code, code);
    }

    void cancelledStreamEndsTheWait()
    {
        ManualClock clock;
        HttpSession http(clock);
        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        server.enqueue("GET", "/slow", FakeResponse::inBlocks({"a", "b"}, 60s));
        HttpRequest request;
        request.url = server.url("/slow");
        const std::unique_ptr<HttpStream> stream = http.open(request);
        TaskProbe first(stream->next());
        QTRY_VERIFY(first.isDone());
        TaskProbe second(stream->next());
        QTest::qWait(20);
        QVERIFY(!second.isDone());
        stream->cancel();
        QTRY_VERIFY(second.isDone());
        QVERIFY(!second.value());
        QCOMPARE(second.value().error().code, int(TransportError::cancelled));
    }

    // Any status is a response, and a redirect is one too when it is not
    // to be followed.
    void streamedStatusesAndRedirects()
    {
        ManualClock clock;
        HttpSession http(clock);
        FakeHttpServer server(clock);
        QVERIFY(server.listen());
        server.enqueue("GET", "/moved", FakeResponse::empty(302).withHeader("Location", "/elsewhere"));
        HttpRequest request;
        request.url = server.url("/moved");
        request.followRedirects = false;
        const std::unique_ptr<HttpStream> moved = http.open(request);
        const auto head = QCoro::waitFor(moved->head());
        QVERIFY(head);
        QCOMPARE(head->status, 302);
        QCOMPARE(head->header("Location"), QByteArray("/elsewhere"));

        request.url = server.url("/missing");
        const std::unique_ptr<HttpStream> missing = http.open(request);
        QCOMPARE(QCoro::waitFor(missing->head())->status, 404);
        const auto body = QCoro::waitFor(missing->next());
        QVERIFY(body);
        QVERIFY(body->contains("Not found."));
        QVERIFY(QCoro::waitFor(missing->next())->isEmpty());

        // Statuses Qt files under other errors are heads too.
        for (const int status : {400, 407, 503}) {
            server.enqueue("GET", "/refused", FakeResponse::json(QJsonObject{{"error", "no"}}, status));
            request.url = server.url("/refused");
            const std::unique_ptr<HttpStream> refused = http.open(request);
            const auto refusedHead = QCoro::waitFor(refused->head());
            QVERIFY2(refusedHead, qPrintable(QString::number(status)));
            QCOMPARE(refusedHead->status, status);
        }
    }
};

QTEST_GUILESS_MAIN(HttpSessionTest)
#include "HttpSessionTest.moc"
