#include "FakeGoogleOAuth.h"
#include "FakeKeychain.h"
#include "LogCapture.h"
#include "ManualClock.h"
#include "TaskProbe.h"

#include "Tessaline/Features/Integrations/OAuthSession.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString clientID = QStringLiteral("client-1.apps.example");
const QString clientSecret = QStringLiteral("client-secret-value");
const QString service = QStringLiteral("com.tessaline.app.integrations");

// One sign-in world: a clock, the shared HTTP session, a keychain, the fake
// Google server and a browser that follows its redirect.
struct World
{
    ManualClock clock;
    HttpSession http{clock};
    FakeKeychain keychain;
    KeychainStore store{keychain};
    FakeGoogleOAuth google{clock, clientID, clientSecret};
    FakeBrowser browser;

    World() { google.listen(); }

    std::unique_ptr<OAuthSession> session(bool connection = false)
    {
        auto config = connection ? OAuthProviderConfig::google(clientID, clientSecret, google.endpoints())
                                 : OAuthProviderConfig::googleSignIn(clientID, clientSecret, google.endpoints());
        auto made = std::make_unique<OAuthSession>(config, store, http);
        made->openURL = [this](const QUrl &url) { browser.open(url); };
        return made;
    }

    std::optional<OAuthCredentials> stored(const QString &account)
    {
        if (!keychain.contains(service, account))
            return std::nullopt;
        return OAuthCredentials::fromJson(QJsonDocument::fromJson(keychain.item(service, account)).object());
    }

    void seed(const QString &account, const OAuthCredentials &credentials)
    {
        keychain.items.insert({service, account}, QJsonDocument(credentials.toJson()).toJson(QJsonDocument::Compact));
    }

    // Stored credentials whose ID token has run out and whose refresh token
    // the fake server honours (or not).
    OAuthCredentials staleCredentials(bool honoured = true)
    {
        OAuthCredentials c;
        c.accessToken = QStringLiteral("old-access");
        c.refreshToken = honoured ? google.grantRefreshToken(QStringLiteral("person@example.com"))
                                  : QStringLiteral("1//unknown");
        c.scopes = {QStringLiteral("openid"), QStringLiteral("email")};
        c.accountLabel = QStringLiteral("stored@example.com");
        c.idToken = google.idToken(QStringLiteral("person@example.com"), clock.wallNow().addSecs(-10));
        return c;
    }
};

QStringList queryNames(const QUrl &url)
{
    QStringList names;
    for (const QString &item : url.query(QUrl::FullyEncoded).split(QLatin1Char('&')))
        names << item.section(QLatin1Char('='), 0, 0);
    return names;
}

} // namespace

class OAuthSessionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pkce()
    {
        // RFC 7636, appendix B.
        QCOMPARE(PKCE::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        const PKCE::Pair first = PKCE::generate();
        const PKCE::Pair second = PKCE::generate();
        static const QRegularExpression unreserved(QStringLiteral("^[A-Za-z0-9_-]+$"));
        QCOMPARE(first.verifier.size(), 86);
        QVERIFY(unreserved.match(first.verifier).hasMatch());
        QCOMPARE(first.challenge.size(), 43);
        QCOMPARE(first.challenge, PKCE::challenge(first.verifier));
        QVERIFY(first.verifier != second.verifier);
        const QString state = OAuthSession::makeState();
        QCOMPARE(state.size(), 43);
        QVERIFY(unreserved.match(state).hasMatch());
        QVERIFY(state != OAuthSession::makeState());
    }

    void googleConfigurations()
    {
        const auto connection = OAuthProviderConfig::google(clientID, std::nullopt);
        const auto signIn = OAuthProviderConfig::googleSignIn(clientID, std::nullopt);
        QCOMPARE(connection.id, QStringLiteral("google"));
        QCOMPARE(signIn.id, QStringLiteral("google-login"));
        QVERIFY(connection.revocationEndpoint);
        QVERIFY(!signIn.revocationEndpoint);
        QCOMPARE(connection.authorizationEndpoint.toString(), QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
        QCOMPARE(connection.tokenEndpoint.toString(), QStringLiteral("https://oauth2.googleapis.com/token"));
        QCOMPARE(connection.scopes.join(' '),
                 QStringLiteral("openid https://www.googleapis.com/auth/userinfo.email "
                                "https://www.googleapis.com/auth/calendar.events https://www.googleapis.com/auth/gmail.readonly "
                                "https://www.googleapis.com/auth/gmail.send https://www.googleapis.com/auth/drive.readonly "
                                "https://www.googleapis.com/auth/documents https://www.googleapis.com/auth/spreadsheets"));
        QCOMPARE(signIn.scopes, (QStringList{"openid", "email", "profile"}));
    }

    void authorizationURLKeepsTheOrderOfItsQuery()
    {
        const auto config = OAuthProviderConfig::google(clientID, std::nullopt);
        const PKCE::Pair pkce{QStringLiteral("verifier"), QStringLiteral("challenge")};
        const auto url = OAuthSession::authorizationURL(config, QStringLiteral("http://127.0.0.1:5000/oauth2/callback"),
                                                        pkce, QStringLiteral("the-state"));
        QVERIFY(url);
        QCOMPARE(url->host(), QStringLiteral("accounts.google.com"));
        QCOMPARE(queryNames(*url), (QStringList{"client_id", "redirect_uri", "response_type", "scope", "state", "code_challenge",
                                                "code_challenge_method", "access_type", "prompt", "include_granted_scopes"}));
        const QString query = url->query(QUrl::FullyEncoded);
        QVERIFY(query.contains(QStringLiteral("scope=openid%20https://www.googleapis.com/auth/userinfo.email%20")));
        QVERIFY(query.contains(QStringLiteral("code_challenge_method=S256")));
        const QUrlQuery items(*url);
        QCOMPARE(items.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
                 QStringLiteral("http://127.0.0.1:5000/oauth2/callback"));
        // The endpoint's own query is replaced.
        auto withQuery = config;
        withQuery.authorizationEndpoint = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth?hl=en"));
        QVERIFY(!OAuthSession::authorizationURL(withQuery, "r", pkce, "s")->query().contains(QStringLiteral("hl=")));
        auto slack = config;
        slack.tokenShape = OAuthProviderConfig::TokenShape::slackUser;
        QVERIFY(queryNames(*OAuthSession::authorizationURL(slack, "r", pkce, "s")).contains(QStringLiteral("user_scope")));
    }

    void formEncoding()
    {
        const QByteArray body = OAuthSession::formEncoded(
            {{QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:80/cb")},
             {QStringLiteral("kept"), QStringLiteral("a-b.c_d~é")},
             {QStringLiteral("spaced"), QStringLiteral("x y&z=+")}});
        QCOMPARE(body, QByteArray("redirect_uri=http%3A%2F%2F127.0.0.1%3A80%2Fcb&kept=a-b.c_d~\xC3\xA9&spaced=x%20y%26z%3D%2B"));
    }

    void idTokenExpiry_data()
    {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("expired");
        QTest::newRow("61 seconds left") << 61 << false;
        QTest::newRow("exactly 60 seconds left") << 60 << true;
        QTest::newRow("already past") << -5 << true;
    }

    void idTokenExpiry()
    {
        QFETCH(int, secondsLeft);
        QFETCH(bool, expired);
        World w;
        const QDateTime now = w.clock.wallNow();
        const QString token = w.google.idToken(QStringLiteral("a@example.com"), now.addSecs(secondsLeft));
        QCOMPARE(OAuthSession::idTokenExpired(token, std::chrono::seconds(60), now), expired);
        QVERIFY(OAuthSession::idTokenExpired(QStringLiteral("not-a-token"), std::chrono::seconds(60), now));
        QCOMPARE(OAuthSession::emailFromIDToken(token), QStringLiteral("a@example.com"));
        QCOMPARE(OAuthSession::emailFromIDToken(QStringLiteral("one-piece")), std::nullopt);
    }

    void credentialsFromTokenResponses()
    {
        const QDateTime now(QDate(2026, 1, 5), QTime(9, 0), QTimeZone::utc());
        const auto shape = OAuthProviderConfig::TokenShape::standard;
        const QStringList storedScopes{QStringLiteral("openid")};

        // A refresh response without refresh token, scope or ID token keeps the stored ones.
        auto kept = OAuthSession::makeCredentials({{"access_token", "new"}, {"expires_in", 3599.5}}, "stored-refresh",
                                                  "stored@example.com", storedScopes, std::nullopt, shape, now);
        QVERIFY(kept);
        QCOMPARE(kept->refreshToken, QStringLiteral("stored-refresh"));
        QCOMPARE(kept->scopes, storedScopes);
        QCOMPARE(kept->accountLabel, QStringLiteral("stored@example.com"));
        QCOMPARE(kept->expiresAt, StoredDate::fromDateTime(now.addMSecs(3599500)));

        auto textLifetime = OAuthSession::makeCredentials({{"access_token", "a"}, {"expires_in", "3600"}, {"scope", ""}},
                                                          std::nullopt, std::nullopt, storedScopes, std::nullopt, shape, now);
        QVERIFY(!textLifetime->expiresAt);
        QVERIFY(textLifetime->scopes.isEmpty()); // an empty scope text is an empty list, not the fallback

        auto missing = OAuthSession::makeCredentials({}, std::nullopt, std::nullopt, {}, std::nullopt, shape, now);
        QCOMPARE(missing.error().description(), QStringLiteral("Unexpected response: no access_token in the token response"));

        auto slack = OAuthSession::makeCredentials({{"ok", false}, {"error", "invalid_code"}}, std::nullopt, std::nullopt, {},
                                                   std::nullopt, OAuthProviderConfig::TokenShape::slackUser, now);
        QCOMPARE(slack.error().description(), QStringLiteral("Unexpected response: Slack refused the sign-in: invalid_code"));
        auto slackUser = OAuthSession::makeCredentials(
            {{"ok", true}, {"authed_user", QJsonObject{{"access_token", "xoxp"}}}, {"team", QJsonObject{{"name", "Team"}}}},
            std::nullopt, std::nullopt, {}, std::nullopt, OAuthProviderConfig::TokenShape::slackUser, now);
        QCOMPARE(slackUser->accessToken, QStringLiteral("xoxp"));
        QCOMPARE(slackUser->accountLabel, QStringLiteral("Team"));
    }

    void aFullSignIn()
    {
        World w;
        auto session = w.session();
        LogCapture logs;
        TaskProbe probe(session->connect());
        QTRY_VERIFY_WITH_TIMEOUT(probe.isDone(), 10000);
        QVERIFY2(probe.value(), probe.value() ? "" : qPrintable(OAuthSession::describe(probe.value().error())));

        // The browser saw the fake consent screen redirect to the listener.
        QTRY_VERIFY(w.browser.isFinished());
        QCOMPARE(w.browser.visited().size(), 2);
        QCOMPARE(w.browser.visited().at(1).path(), QStringLiteral("/oauth2/callback"));
        QVERIFY(w.browser.lastPage().contains("Connected to Tessaline"));

        const auto authorization = w.google.requests("GET", FakeGoogleOAuth::authorizationPath).value(0);
        const auto exchange = w.google.requests("POST", FakeGoogleOAuth::tokenPath).value(0);
        const QUrlQuery form = exchange.form();
        auto field = [&form](const char *name) { return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
        QCOMPARE(field("grant_type"), QStringLiteral("authorization_code"));
        QCOMPARE(field("client_id"), clientID);
        QCOMPARE(field("client_secret"), clientSecret);
        QCOMPARE(field("redirect_uri"), authorization.query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QCOMPARE(PKCE::challenge(field("code_verifier")),
                 authorization.query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded));

        const auto stored = w.stored(QStringLiteral("google-login"));
        QVERIFY(stored);
        QCOMPARE(stored->accountLabel, QStringLiteral("person@example.com"));
        QVERIFY(stored->refreshToken && stored->idToken);
        QCOMPARE(stored->expiresAt, StoredDate::fromDateTime(w.clock.wallNow().addSecs(3600)));
        QVERIFY(!w.keychain.contains(service, QStringLiteral("google"))); // the connection's item is untouched
        QCOMPARE(QCoro::waitFor(session->accountLabel()), QStringLiteral("person@example.com"));
        QCOMPARE(QCoro::waitFor(session->freshIDToken()), stored->idToken); // still fresh: no request
        QCOMPARE(w.google.tokenRequests(QStringLiteral("refresh_token")), 0);

        // Nothing secret reached the application's log.
        QString log;
        for (const LogCapture::Line &line : logs.lines())
            if (line.category.startsWith(QLatin1String("com.marrowfinches.tessaline")))
                log += line.message + QLatin1Char('\n');
        QVERIFY(log.contains(QStringLiteral("signed in to")));
        for (const QString &secret : {field("code"), field("code_verifier"), clientSecret, stored->accessToken,
                                      *stored->refreshToken, *stored->idToken,
                                      authorization.query.queryItemValue(QStringLiteral("state"))})
            QVERIFY2(!log.contains(secret), qPrintable(log));
    }

    void aRedirectWithAnotherStateDecidesNothing()
    {
        World w;
        w.google.alterNextState();
        auto session = w.session();
        TaskProbe probe(session->connect());
        QTRY_VERIFY_WITH_TIMEOUT(w.browser.isFinished(), 10000);
        QVERIFY2(w.browser.lastPage().contains("This page is not part of the sign-in Tessaline is waiting for."),
                 w.browser.lastPage().constData());
        QVERIFY(!w.browser.lastPage().contains("Connected to Tessaline"));
        QTest::qWait(100);
        QVERIFY(!probe.isDone());
        QCOMPARE(w.google.count("POST", FakeGoogleOAuth::tokenPath), 0);
        // The sign-in waits on for its own redirect, up to its limit.
        w.clock.advance(OAuthSession::redirectTimeout);
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(OAuthSession::describe(probe.value().error()),
                 QStringLiteral("Sign-in timed out. The browser window was never completed."));
        QCOMPARE(w.google.count("POST", FakeGoogleOAuth::tokenPath), 0);
        QVERIFY(w.keychain.items.isEmpty());
    }

    void anotherProgramCannotEndTheSignIn()
    {
        World w;
        auto session = w.session();
        QUrl authorization;
        session->openURL = [&authorization](const QUrl &url) { authorization = url; };
        TaskProbe probe(session->connect());
        QTRY_VERIFY(!authorization.isEmpty());
        const QString redirect =
            QUrlQuery(authorization).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        QVERIFY(redirect.startsWith(QLatin1String("http://127.0.0.1:")));

        // Requests of another program on this machine, which does not know
        // the sign-in's state: each gets the error page, none ends it.
        for (const char *query : {"?code=4%2Fforged&state=guessed", "?code=4%2Fforged", "?error=access_denied&state=guessed",
                                  "?state=guessed"}) {
            QProcess curl;
            curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                                                QStringLiteral("10"), redirect + QLatin1String(query)});
            QVERIFY(curl.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 15000);
            const QByteArray answer = curl.readAllStandardOutput();
            QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.constData());
            QVERIFY2(answer.contains("<h1>Something went wrong</h1>\n<p>This page is not part of the sign-in Tessaline is "
                                     "waiting for.</p>"),
                     answer.constData());
            QTest::qWait(50);
            QVERIFY2(!probe.isDone(), query);
        }
        QCOMPARE(w.google.count("POST", FakeGoogleOAuth::tokenPath), 0);

        // The user's own browser then completes it.
        w.browser.open(authorization);
        QTRY_VERIFY_WITH_TIMEOUT(probe.isDone(), 10000);
        QVERIFY2(probe.value(), probe.value() ? "" : qPrintable(OAuthSession::describe(probe.value().error())));
        QTRY_VERIFY(w.browser.isFinished());
        QVERIFY(w.browser.lastPage().contains("Connected to Tessaline"));
        QCOMPARE(w.google.count("POST", FakeGoogleOAuth::tokenPath), 1);
        QVERIFY(w.stored(QStringLiteral("google-login")));
    }

    void refusalsAndTimeOuts()
    {
        {
            World w;
            w.google.refuseNextAuthorization();
            auto session = w.session();
            TaskProbe probe(session->connect());
            QTRY_VERIFY_WITH_TIMEOUT(probe.isDone(), 10000);
            QCOMPARE(OAuthSession::describe(probe.value().error()), QStringLiteral("Sign-in was cancelled (access_denied)."));
            // The session ends on the redirect; the browser reads the page after it.
            QTRY_VERIFY(w.browser.isFinished());
            QVERIFY(w.browser.lastPage().contains("Sign-in cancelled"));
            QCOMPARE(w.google.count("POST", FakeGoogleOAuth::tokenPath), 0);
        }
        {
            World w;
            auto session = w.session();
            session->openURL = [](const QUrl &) {}; // the user never finishes in the browser
            TaskProbe probe(session->connect());
            w.clock.advance(OAuthSession::redirectTimeout);
            QTRY_VERIFY(probe.isDone());
            QCOMPARE(OAuthSession::describe(probe.value().error()),
                     QStringLiteral("Sign-in timed out. The browser window was never completed."));
        }
    }

    void aFailedExchangeKeepsEarlierCredentials()
    {
        World w;
        OAuthCredentials earlier = w.staleCredentials();
        w.seed(QStringLiteral("google-login"), earlier);
        w.google.enqueue("POST", FakeGoogleOAuth::tokenPath, FakeResponse::text("{\"error\":\"server\"}", 503));
        auto session = w.session();
        TaskProbe probe(session->connect());
        QTRY_VERIFY_WITH_TIMEOUT(probe.isDone(), 10000);
        QCOMPARE(OAuthSession::describe(probe.value().error()), QStringLiteral("HTTP 503: {\"error\":\"server\"}"));
        QCOMPARE(w.stored(QStringLiteral("google-login")), earlier);
        // The sentence shows the body's first 200 characters only (a character
        // with a combining mark counts once).
        const QString body = QString(199, QLatin1Char('x')) + QStringLiteral("e\u0301") + QStringLiteral("tail");
        QCOMPARE(OAuthSession::AuthError::http(500, body).description(),
                 QStringLiteral("HTTP 500: ") + QString(199, QLatin1Char('x')) + QStringLiteral("e\u0301"));
    }

    void concurrentCallersShareOneRefresh()
    {
        World w;
        w.seed(QStringLiteral("google"), w.staleCredentials());
        auto session = w.session(true);
        TaskProbe first(session->freshIDToken());
        TaskProbe second(session->freshIDToken());
        QTRY_VERIFY(first.isDone() && second.isDone());
        QCOMPARE(w.google.tokenRequests(QStringLiteral("refresh_token")), 1);
        QVERIFY(first.value());
        QCOMPARE(first.value(), second.value());
        const auto stored = w.stored(QStringLiteral("google"));
        QCOMPARE(stored->idToken, first.value());
        QVERIFY(stored->refreshToken->startsWith(QStringLiteral("1//refresh-"))); // kept: Google sent none
        QCOMPARE(stored->accountLabel, QStringLiteral("person@example.com"));   // derived from the new ID token

        // An ID token with a minute or less left is refreshed again.
        TaskProbe third(session->freshIDToken());
        QTRY_VERIFY(third.isDone());
        QCOMPARE(w.google.tokenRequests(QStringLiteral("refresh_token")), 1);
    }

    void refusedRefreshes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("logged");
        QTest::newRow("400 invalid_grant") << 400 << QByteArray(R"({"error":"invalid_grant"})") << true
                                           << "The connection needs to be renewed: the sign-in expired";
        QTest::newRow("401 without invalid_grant") << 401 << QByteArray(R"({"error":"unauthorized_client"})") << true
                                                   << "The connection needs to be renewed: authorization was refused";
        QTest::newRow("500 keeps them") << 500 << QByteArray(300, 'x') << false << "no fresh ID token: \"HTTP 500\"";
    }

    void refusedRefreshes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, deleted);
        QFETCH(QString, logged);
        World w;
        w.seed(QStringLiteral("google"), w.staleCredentials());
        w.google.enqueue("POST", FakeGoogleOAuth::tokenPath, FakeResponse::text(body, status, "application/json"));
        auto session = w.session(true);
        LogCapture logs;
        TaskProbe probe(session->freshIDToken());
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(probe.value(), std::nullopt);
        QCOMPARE(!w.stored(QStringLiteral("google")).has_value(), deleted);
        QVERIFY2(logs.allText().contains(logged), qPrintable(logs.allText()));
        QVERIFY(!logs.allText().contains(QStringLiteral("xxxx"))); // never the provider's body
    }

    void noRefreshTokenMeansNoIDToken()
    {
        World w;
        OAuthCredentials c = w.staleCredentials();
        c.refreshToken.reset();
        w.seed(QStringLiteral("google"), c);
        auto session = w.session(true);
        QCOMPARE(QCoro::waitFor(session->freshIDToken()), std::nullopt);
        QCOMPARE(w.google.count("POST", FakeGoogleOAuth::tokenPath), 0);
        QCOMPARE(w.stored(QStringLiteral("google")), c); // the record stays
    }

    void disconnectRevokesThenForgets()
    {
        World w;
        const OAuthCredentials c = w.staleCredentials();
        w.seed(QStringLiteral("google"), c);
        w.seed(QStringLiteral("google-login"), c);
        auto connection = w.session(true);
        QCoro::waitFor(connection->disconnect());
        QCOMPARE(w.google.revokedTokens(), QStringList{*c.refreshToken});
        QVERIFY(!w.stored(QStringLiteral("google")));

        // Forgotten even when revoking fails.
        w.seed(QStringLiteral("google"), c);
        w.google.enqueue("POST", FakeGoogleOAuth::revocationPath, FakeResponse::empty(500));
        QCoro::waitFor(connection->disconnect());
        QVERIFY(!w.stored(QStringLiteral("google")));

        // The sign-in configuration has nothing to revoke at.
        const int revocations = w.google.count("POST", FakeGoogleOAuth::revocationPath);
        QCoro::waitFor(w.session()->disconnect());
        QCOMPARE(w.google.count("POST", FakeGoogleOAuth::revocationPath), revocations);
        QVERIFY(!w.stored(QStringLiteral("google-login")));
    }
};

QTEST_GUILESS_MAIN(OAuthSessionTest)
#include "OAuthSessionTest.moc"
