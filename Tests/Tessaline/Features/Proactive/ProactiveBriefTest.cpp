#include "BackendWorld.h"

#include "Tessaline/Backend/BackendClient.h"

#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString briefPath = QStringLiteral("/v1/proactive/brief");

} // namespace

class ProactiveBriefTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theRequestCarriesTheCardsMaterial()
    {
        BackendWorld w;
        const auto tokens = w.signIn(QStringLiteral("me@example.com"));
        BackendClient client(w.auth, w.clock, w.auth.config());
        w.backend.enqueue("POST", briefPath, FakeResponse::json(QJsonObject{{"text", "  Your 9:00 is with Ann.\n"}}));
        // A character of two scalars counts once.
        const QString accented = QString::fromUtf8("e\xCC\x81");
        const auto summary = QCoro::waitFor(client.proactiveBrief(ProactiveKind::meeting, QStringLiteral("Standup at 9"), false,
                                                                  accented.repeated(8001), QString(20000, 'd'), QString()));
        QVERIFY(summary);
        QCOMPARE(*summary, QStringLiteral("  Your 9:00 is with Ann.\n"));
        const RecordedRequest sent = w.backend.requests("POST", briefPath).last();
        QCOMPARE(sent.bearerToken(), tokens.accessToken);
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = sent.json();
        QCOMPARE(body.size(), 6);
        QCOMPARE(body.value("kind"), QJsonValue("meeting"));
        QCOMPARE(body.value("context"), QJsonValue("Standup at 9"));
        QCOMPARE(body.value("purpose"), QJsonValue("summary"));
        QCOMPARE(body.value("instruction").toString(), accented.repeated(8000));
        QCOMPARE(body.value("draft").toString().size(), 20000);
        QCOMPARE(body.value("feature"), QJsonValue(""));

        w.backend.enqueue("POST", briefPath, FakeResponse::json(QJsonObject{{"text", "Sure."}}));
        QVERIFY(QCoro::waitFor(client.proactiveBrief(ProactiveKind::email, QString(), true, QString(), QString(),
                                                     QStringLiteral("reply_draft"))));
        const QJsonObject reply = w.backend.requests("POST", briefPath).last().json();
        QCOMPARE(reply.value("kind"), QJsonValue("email"));
        QCOMPARE(reply.value("purpose"), QJsonValue("reply"));
        QCOMPARE(reply.value("feature"), QJsonValue("reply_draft"));
    }

    void failuresKeepTheBackendsWords_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString fixed = QStringLiteral("Couldn't prepare this summary. Try again shortly.");
        QTest::newRow("empty text") << 200 << QByteArray(R"({"text":""})") << "proactive" << fixed;
        QTest::newRow("no text") << 200 << QByteArray(R"({"draft":"x"})") << "proactive" << fixed;
        QTest::newRow("rate limited") << 429 << QByteArray(R"({"error":{"code":"rate_limited","message":"Slow down."}})")
                                      << "rate_limited" << "Slow down.";
        QTest::newRow("detail") << 500 << QByteArray(R"({"detail":"Upstream failed."})") << "proactive" << "Upstream failed.";
        QTest::newRow("error with 200") << 200 << QByteArray(R"({"error":{"code":"c","message":"m"}})") << "c" << "m";
        QTest::newRow("text with 500") << 500 << QByteArray(R"({"text":"x"})") << "proactive" << fixed;
        QTest::newRow("array") << 200 << QByteArray(R"(["text"])") << "proactive" << fixed;
        QTest::newRow("string error") << 400 << QByteArray(R"({"error":"oops","detail":"d"})") << "proactive" << "d";
        QTest::newRow("code only") << 403 << QByteArray(R"({"error":{"code":"quota"},"detail":"d"})") << "quota" << "d";
        QTest::newRow("empty code") << 500 << QByteArray(R"({"error":{"code":""}})") << "proactive" << fixed;
        QTest::newRow("empty code with message") << 429 << QByteArray(R"({"error":{"code":"","message":"Busy."}})")
                                                 << "proactive" << "Busy.";
    }
    void failuresKeepTheBackendsWords()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QString, message);
        BackendWorld w;
        w.signIn(QStringLiteral("me@example.com"));
        BackendClient client(w.auth, w.clock, w.auth.config());
        w.backend.enqueue("POST", briefPath, FakeResponse::text(body, status, "application/json"));
        const auto result = QCoro::waitFor(client.proactiveBrief(ProactiveKind::morning, "c", false, {}, {}, {}));
        QVERIFY(!result);
        const auto *server = std::get_if<BackendError>(&result.error());
        QVERIFY(server);
        QCOMPARE(server->kind, BackendError::Kind::server);
        QCOMPARE(server->code, code);
        QCOMPARE(server->message, message);
    }

    void otherFailuresPassThrough()
    {
        BackendWorld w;
        BackendClient client(w.auth, w.clock, w.auth.config());
        const auto signedOut = QCoro::waitFor(client.proactiveBrief(ProactiveKind::morning, "c", false, {}, {}, {}));
        QVERIFY(!signedOut);
        QCOMPARE(std::get<AuthStore::AuthError>(signedOut.error()).kind, AuthStore::AuthError::Kind::notSignedIn);
        QCOMPARE(w.backend.count("POST", briefPath), 0);

        w.signIn(QStringLiteral("me@example.com"));
        w.backend.enqueue("POST", briefPath, FakeResponse::text("<html>Bad gateway</html>", 502, "text/html"));
        const auto page = QCoro::waitFor(client.proactiveBrief(ProactiveKind::morning, "c", false, {}, {}, {}));
        QVERIFY(!page);
        QVERIFY(std::holds_alternative<QJsonParseError>(page.error()));

        // Nothing listens on the discard port of the loopback address.
        w.defaults.setString(AppConfig::backendBaseURLKey, QStringLiteral("http://127.0.0.1:9"));
        const auto dropped = QCoro::waitFor(client.proactiveBrief(ProactiveKind::morning, "c", false, {}, {}, {}));
        QVERIFY(!dropped);
        QVERIFY(std::holds_alternative<TransportError>(dropped.error()));

        QCOMPARE(std::get<BackendError>(BackendClient::briefReply(0, {}).error()),
                 BackendError::connectionFailed(QStringLiteral("No response")));
    }
};

QTEST_GUILESS_MAIN(ProactiveBriefTest)
#include "ProactiveBriefTest.moc"
