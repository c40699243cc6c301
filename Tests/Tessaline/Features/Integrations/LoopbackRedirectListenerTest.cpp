#include "ManualClock.h"
#include "TaskProbe.h"

#include "Tessaline/Features/Integrations/LoopbackRedirectListener.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString path = QStringLiteral("/oauth2/callback");

struct Answer
{
    QByteArray head;
    QByteArray body;
};

// Sends a request in the given pieces, as a browser's packets, and reads the
// whole answer. After piece i the clock moves on by idle[i] milliseconds,
// when given: the sender stays silent that long.
Answer ask(quint16 port, const QList<QByteArray> &pieces, ManualClock *clock = nullptr, const QList<int> &idle = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        socket.write(pieces[i]);
        socket.flush();
        QTest::qWait(20); // let the listener see each packet on its own
        if (clock && i < idle.size())
            clock->advance(std::chrono::milliseconds(idle[i]));
    }
    QByteArray all;
    QElapsedTimer timer;
    timer.start();
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 5000) {
        if (socket.waitForReadyRead(100))
            all += socket.readAll();
        QCoreApplication::processEvents();
    }
    all += socket.readAll();
    const qsizetype split = all.indexOf("\r\n\r\n");
    return {all.left(split), all.mid(split + 4)};
}

QByteArray get(const QString &target)
{
    return "GET " + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

} // namespace

class LoopbackRedirectListenerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<QList<QByteArray>>("request");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("settles");
        QTest::addColumn<QList<int>>("idle"); // milliseconds of silence after each piece
        QTest::newRow("empty request line") << QList<QByteArray>{"\r\n\r\n"} << "Bad request." << false << QList<int>{};
        QTest::newRow("no target") << QList<QByteArray>{"GET\r\n\r\n"} << "Bad request." << false << QList<int>{};
        QTest::newRow("another path (an icon)") << QList<QByteArray>{get("/favicon.ico")} << "Not found." << false << QList<int>{};
        QTest::newRow("the provider refused") << QList<QByteArray>{get(path + "?error=access_denied&state=s")}
                                              << "Sign-in cancelled" << true << QList<int>{};
        QTest::newRow("error and code: an error") << QList<QByteArray>{get(path + "?code=c&error=denied")}
                                                  << "Sign-in cancelled" << true << QList<int>{};
        QTest::newRow("a code") << QList<QByteArray>{get(path + "?code=4%2Fabc&state=xyz")} << "Connected to Tessaline"
                                << true << QList<int>{};
        QTest::newRow("neither code nor error") << QList<QByteArray>{get(path + "?state=xyz")} << "Something went wrong"
                                                << true << QList<int>{};
        QTest::newRow("request line in three packets")
            << QList<QByteArray>{"GET /oauth2/cal", "lback?code=split&st", "ate=xyz HTTP/1.1\r\nHost: x\r\n\r\n"}
            << "Connected to Tessaline" << true << QList<int>{};
        QTest::newRow("bare line feeds") << QList<QByteArray>{"GET /oauth2/callback?code=lf HTTP/1.1\nHost: x\n\n"}
                                         << "Connected to Tessaline" << true << QList<int>{};
        // A request line that never ends is read as it stands two seconds
        // after its first bytes.
        QTest::newRow("a request line that never ends")
            << QList<QByteArray>{"GET /oauth2/callback?code=c&state=s HTTP/1.1"} << "Connected to Tessaline" << true
            << QList<int>{2000};
        QTest::newRow("an unended line of another path")
            << QList<QByteArray>{"GET /oauth2/cal"} << "Not found." << false << QList<int>{2000};
        QTest::newRow("an unended line without a target") << QList<QByteArray>{"GET"} << "Bad request." << false
                                                          << QList<int>{2000};
        QTest::newRow("the rest of the line within two seconds")
            << QList<QByteArray>{"GET /oauth2/callback?code=sl", "ow&state=s HTTP/1.1\r\n\r\n"} << "Connected to Tessaline"
            << true << QList<int>{1999, 0};
    }

    void answers()
    {
        QFETCH(QList<QByteArray>, request);
        QFETCH(QString, shown);
        QFETCH(bool, settles);
        QFETCH(QList<int>, idle);
        ManualClock clock;
        LoopbackRedirectListener listener(path, clock);
        const auto port = listener.start();
        QVERIFY(port && *port != 0);
        TaskProbe probe(listener.awaitRedirect(std::chrono::seconds(180)));

        const Answer answer = ask(*port, request, &clock, idle);
        QVERIFY(answer.head.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(answer.head.contains("Content-Type: text/html; charset=utf-8\r\n"));
        QVERIFY(answer.head.contains("Connection: close"));
        QVERIFY(answer.head.contains("Content-Length: " + QByteArray::number(answer.body.size())));
        QVERIFY2(QString::fromUtf8(answer.body).contains(shown), answer.body.constData());

        QCoreApplication::processEvents();
        if (settles) {
            QTRY_VERIFY(probe.isDone());
            QVERIFY(!listener.isListening());
        } else {
            QVERIFY(!probe.isDone());
            QVERIFY(listener.isListening());
        }
    }

    void outcomes()
    {
        ManualClock clock;
        {
            LoopbackRedirectListener listener(path, clock);
            const quint16 port = *listener.start();
            TaskProbe probe(listener.awaitRedirect(std::chrono::seconds(180)));
            ask(port, {get(path + "?code=4%2Fabc&state=xyz&code=second")});
            QTRY_VERIFY(probe.isDone());
            QCOMPARE(probe.value()->code, QStringLiteral("4/abc")); // the first item of a name wins
            QCOMPARE(probe.value()->state, QStringLiteral("xyz"));
        }
        {
            LoopbackRedirectListener listener(path, clock);
            const quint16 port = *listener.start();
            TaskProbe probe(listener.awaitRedirect(std::chrono::seconds(180)));
            ask(port, {get(path + "?code=")});
            QTRY_VERIFY(probe.isDone());
            QCOMPARE(probe.value()->code, QString()); // an empty code is a code
            QCOMPARE(probe.value()->state, std::nullopt);
        }
        {
            LoopbackRedirectListener listener(path, clock);
            const quint16 port = *listener.start();
            TaskProbe probe(listener.awaitRedirect(std::chrono::seconds(180)));
            ask(port, {get(path + "?error=access_denied")});
            QTRY_VERIFY(probe.isDone());
            QCOMPARE(probe.value().error().description(), QStringLiteral("Sign-in was cancelled (access_denied)."));
        }
        {
            LoopbackRedirectListener listener(path, clock);
            const quint16 port = *listener.start();
            TaskProbe probe(listener.awaitRedirect(std::chrono::seconds(180)));
            ask(port, {get(path)});
            QTRY_VERIFY(probe.isDone());
            QCOMPARE(probe.value().error().description(), QStringLiteral("Sign-in was cancelled (no code returned)."));
        }
    }

    void timesOutOnTheClock()
    {
        ManualClock clock;
        LoopbackRedirectListener listener(path, clock);
        const quint16 port = *listener.start();
        TaskProbe probe(listener.awaitRedirect(std::chrono::seconds(180)));
        clock.advance(std::chrono::seconds(179));
        QCoreApplication::processEvents();
        QVERIFY(!probe.isDone());
        clock.advance(std::chrono::seconds(1));
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(probe.value().error().description(),
                 QStringLiteral("Sign-in timed out. The browser window was never completed."));
        // The port is closed.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!socket.waitForConnected(2000));
        // A wait after the outcome fails at once.
        TaskProbe late(listener.awaitRedirect(std::chrono::seconds(180)));
        QVERIFY(late.isDone());
        QCOMPARE(late.value().error().kind, LoopbackRedirectListener::ListenerError::Kind::timedOut);
    }

    void aRedirectBeforeTheWaitIsNotKept()
    {
        ManualClock clock;
        LoopbackRedirectListener listener(path, clock);
        const quint16 port = *listener.start();
        ask(port, {get(path + "?code=early")});
        QTRY_VERIFY(!listener.isListening());
        TaskProbe probe(listener.awaitRedirect(std::chrono::seconds(180)));
        QVERIFY(probe.isDone());
        QCOMPARE(probe.value().error().kind, LoopbackRedirectListener::ListenerError::Kind::timedOut);
    }

    void portsAndStartFailures()
    {
        ManualClock clock;
        LoopbackRedirectListener first(path, clock);
        LoopbackRedirectListener second(path, clock);
        const auto a = first.start();
        const auto b = second.start();
        QVERIFY(a && b);
        QVERIFY(*a != *b);
        LoopbackRedirectListener taken(path, clock);
        const auto failed = taken.start(*a);
        QVERIFY(!failed);
        QVERIFY(failed.error().description().startsWith(QStringLiteral("Couldn't start the local sign-in listener: ")));
    }

    void pageBrand()
    {
        const QString text = QString::fromUtf8(LoopbackRedirectListener::page(QStringLiteral("T"), QStringLiteral("M"), {}));
        QVERIFY(text.contains(QStringLiteral("<div class=\"brand-fallback\">Tessaline</div>")));
        QVERIFY(text.contains(QStringLiteral("<title>Tessaline</title>")));
        QVERIFY(text.contains(QStringLiteral("<h1>T</h1>")));
        const QString withLogo =
            QString::fromUtf8(LoopbackRedirectListener::page(QStringLiteral("T"), QStringLiteral("M"), "\x89PNG"));
        QVERIFY(withLogo.contains(QStringLiteral("viewBox=\"369 74 840 169\"")));
        QVERIFY(withLogo.contains(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("\x89PNG").toBase64())));
    }
};

QTEST_GUILESS_MAIN(LoopbackRedirectListenerTest)
#include "LoopbackRedirectListenerTest.moc"
