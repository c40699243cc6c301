#include "BackendWorld.h"
#include "TaskProbe.h"
#include "TestTokens.h"

#include <QTimeZone>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

QString tokenWith(const QJsonObject &claims)
{
    return TestTokens::make(claims);
}

} // namespace

class AuthStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void issuerTest_data()
    {
        const QString prefix = BackendSessionTokens::acceptedIssuerPrefix();
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("accepted");
        const QString good = tokenWith({{"iss", prefix + "sessions"}});
        QTest::newRow("the prefix with more after it") << good << true;
        QTest::newRow("exactly the prefix") << tokenWith({{"iss", prefix}}) << true;
        QTest::newRow("characters before the prefix") << tokenWith({{"iss", "x" + prefix}}) << false;
        QTest::newRow("another issuer") << tokenWith({{"iss", "https://accounts.google.com"}}) << false;
        QTest::newRow("issuer not text") << tokenWith({{"iss", 1}}) << false;
        QTest::newRow("no issuer") << tokenWith({{"sub", "x"}}) << false;
        QStringList pieces = good.split('.');
        QTest::newRow("an empty piece is dropped") << pieces.at(0) + ".." + pieces.at(1) + "." + pieces.at(2) << true;
        QTest::newRow("two pieces") << pieces.at(0) + "." + pieces.at(1) << false;
        QTest::newRow("four pieces") << good + ".more" << false;
        QTest::newRow("payload not base64") << pieces.at(0) + ".%%%." + pieces.at(2) << false;
        QTest::newRow("payload not an object") << pieces.at(0) + "." + QString::fromLatin1(QByteArray("[1]").toBase64()) + ".s"
                                               << false;
    }

    void issuerTest()
    {
        QFETCH(QString, token);
        QFETCH(bool, accepted);
        QCOMPARE(BackendSessionTokens::hasAcceptedIssuer(token), accepted);
    }

    void expiry_data()
    {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("expired");
        QTest::newRow("61 seconds left") << 61 << false;
        QTest::newRow("exactly 60 seconds left") << 60 << true;
        QTest::newRow("gone") << -1 << true;
        QTest::newRow("no lifetime") << INT_MIN << true;
    }

    void expiry()
    {
        QFETCH(int, secondsLeft);
        QFETCH(bool, expired);
        const QDateTime now(QDate(2026, 1, 5), QTime(9, 0), QTimeZone::utc());
        BackendSessionTokens tokens{"a", "r", std::nullopt, std::nullopt};
        if (secondsLeft != INT_MIN)
            tokens.expiresAt = now.addSecs(secondsLeft);
        QCOMPARE(tokens.isExpired(now), expired);
    }

    void restore()
    {
        BackendWorld w;
        QSignalSpy changes(&w.auth, &AuthStore::stateChanged);
        w.signIn(QStringLiteral("Person@Example.com"), -std::chrono::hours(1)); // expired: restore does not care
        QCOMPARE(w.auth.state(), AuthStore::State::signedIn(QStringLiteral("Person@Example.com")));
        QCOMPARE(w.auth.state().account(), QStringLiteral("person@example.com"));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(w.backend.requests().size(), 0); // no network at restore

        // A record of another issuer is neither used nor deleted.
        BackendWorld other;
        BackendSessionTokens foreign{tokenWith({{"iss", "https://elsewhere.example/"}}), "r", std::nullopt,
                                     QStringLiteral("a@example.com")};
        other.storeSession(foreign);
        QCoro::waitFor(other.auth.restore());
        QCOMPARE(other.auth.state(), AuthStore::State::signedOut());
        QCOMPARE(other.storedSession(), foreign);

        // Unreadable data and an unreadable keychain are "nothing stored".
        BackendWorld broken;
        broken.keychain.items.insert({KeychainStore::service, BackendSessionTokens::keychainAccount}, "{");
        QCoro::waitFor(broken.auth.restore());
        broken.keychain.nextReadFailure = Platform::KeychainFailure{1, QStringLiteral("locked")};
        QCoro::waitFor(broken.auth.restore());
        QCOMPARE(broken.auth.state(), AuthStore::State::signedOut());
    }

    void accessTokenWithoutASession()
    {
        BackendWorld w;
        const auto token = QCoro::waitFor(w.auth.accessToken());
        QVERIFY(!token);
        QCOMPARE(AuthStore::describe(token.error()), QStringLiteral("Not signed in to Tessaline."));
    }

    void aFreshTokenIsHandedOutAsItIs()
    {
        BackendWorld w;
        const auto tokens = w.signIn(QStringLiteral("a@example.com"), std::chrono::seconds(61));
        QCOMPARE(*QCoro::waitFor(w.auth.accessToken()), tokens.accessToken);
        // Handing it out keeps it: the next caller gets it too.
        QCOMPARE(*QCoro::waitFor(w.auth.accessToken()), tokens.accessToken);
        QCOMPARE(w.auth.tokens()->accessToken, tokens.accessToken);
        QCOMPARE(w.backend.requests().size(), 0);
    }

    void concurrentCallersShareOneRefresh()
    {
        BackendWorld w;
        const auto old = w.signIn(QStringLiteral("a@example.com"), std::chrono::seconds(60));
        TaskProbe first(w.auth.accessToken());
        TaskProbe second(w.auth.accessToken());
        QTRY_VERIFY(first.isDone() && second.isDone());
        QCOMPARE(w.backend.count("POST", "/v1/auth/refresh"), 1);
        QCOMPARE(w.backend.requests("POST", "/v1/auth/refresh").at(0).json(),
                 (QJsonObject{{"refresh_token", old.refreshToken}}));
        QVERIFY(first.value() && second.value());
        QCOMPARE(*first.value(), *second.value());
        QVERIFY(*first.value() != old.accessToken);
        QVERIFY(w.backend.acceptsAccessToken(*first.value()));

        // The new pair is kept, in memory and in the keychain, with the e-mail carried over.
        const auto stored = w.storedSession();
        QCOMPARE(stored->accessToken, *first.value());
        QCOMPARE(stored->email, QStringLiteral("a@example.com"));
        QCOMPARE(stored->expiresAt, w.clock.wallNow().addSecs(3600));
        QCOMPARE(*QCoro::waitFor(w.auth.accessToken()), *first.value());
        QCOMPARE(w.backend.count("POST", "/v1/auth/refresh"), 1);
    }

    void refreshFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signsOut");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("401 ends the session") << 401 << QByteArray() << true << "Not signed in to Tessaline.";
        QTest::newRow("403 does not") << 403 << QByteArray() << false << "Your session expired. Sign in again.";
        QTest::newRow("429") << 429 << QByteArray() << false << "Too many requests just now — try again in a minute.";
        QTest::newRow("503") << 503 << QByteArray() << false << "The Tessaline service is having trouble. Try again shortly.";
        QTest::newRow("400 with a message") << 400 << QByteArray(R"({"message":"Bad token"})") << false
                                            << "Couldn't sign in: Bad token";
        QTest::newRow("400 with a detail") << 400 << QByteArray(R"({"detail":"Try later"})") << false
                                           << "Couldn't sign in: Try later";
        QTest::newRow("400 with a null message") << 400 << QByteArray(R"({"message":null,"detail":"x"})") << false
                                                 << "Couldn't sign in. Try again.";
        QTest::newRow("400 with a long message") << 400 << "{\"message\":\"" + QByteArray(120, 'm') + "\"}" << false
                                                 << "Couldn't sign in. Try again.";
        QTest::newRow("200 without tokens") << 200 << QByteArray(R"({"access_token":"a"})") << false
                                            << "Unexpected response from the backend: missing tokens";
    }

    void refreshFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, signsOut);
        QFETCH(QString, sentence);
        BackendWorld w;
        const auto old = w.signIn(QStringLiteral("a@example.com"), std::chrono::seconds(10));
        w.backend.enqueue("POST", "/v1/auth/refresh", FakeResponse::text(body, status, "application/json"));
        const auto token = QCoro::waitFor(w.auth.accessToken());
        QVERIFY(!token);
        QCOMPARE(AuthStore::describe(token.error()), sentence);
        QCOMPARE(w.auth.state().isSignedIn(), !signsOut);
        QCOMPARE(w.storedSession().has_value(), !signsOut);
        QCOMPARE(w.auth.tokens().has_value(), !signsOut);
        if (!signsOut)
            QCOMPARE(*w.auth.tokens(), old);
    }

    void aRefreshWithoutLifetimeIsExpiredAtOnce()
    {
        BackendWorld w;
        w.signIn(QStringLiteral("a@example.com"), std::chrono::seconds(0));
        w.backend.enqueue("POST", "/v1/auth/refresh",
                          FakeResponse::json(QJsonObject{{"access_token", "next"}, {"refresh_token", "r2"}}));
        QCOMPARE(*QCoro::waitFor(w.auth.accessToken()), QStringLiteral("next"));
        QVERIFY(!w.auth.tokens()->expiresAt);
        QVERIFY(!QCoro::waitFor(w.auth.accessToken())); // refreshes again: r2 is unknown to the backend
        QCOMPARE(w.backend.count("POST", "/v1/auth/refresh"), 2);
    }
};

QTEST_GUILESS_MAIN(AuthStoreTest)
#include "AuthStoreTest.moc"
