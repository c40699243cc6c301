#include "BackendWorld.h"
#include "FakeGoogleOAuth.h"
#include "LogCapture.h"
#include "TaskProbe.h"
#include "TestTokens.h"

#include "Tessaline/Features/Integrations/GoogleConnection.h"
#include "Tessaline/Features/Integrations/OAuthSession.h"

#include <QTimeZone>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Key = ProfilePreferences::Key;

namespace {

const QString clientID = QStringLiteral("tessaline-test.apps.example");

QString tokenWith(const QJsonObject &claims)
{
    return TestTokens::make(claims);
}

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The account side with Google in reach: the fake Google server, a browser
// that follows its redirect, and a configured client.
struct SignInWorld : BackendWorld
{
    FakeGoogleOAuth google{clock, clientID};
    FakeBrowser browser;
    QList<AuthStore::State> states;

    SignInWorld()
    {
        google.listen();
        defaults.setString(AppConfig::googleClientIDKey, clientID);
        auth.googleEndpoints = google.endpoints();
        auth.openSignInPage = [this](const QUrl &url) { browser.open(url); };
        QObject::connect(&auth, &AuthStore::stateChanged, &auth, [this] { states << auth.state(); });
    }

    void signInInteractively()
    {
        TaskProbe probe(auth.signIn(nullptr, true));
        QTRY_VERIFY_WITH_TIMEOUT(probe.isDone(), 15000);
    }

    // A Google connection whose stored credentials hold a valid ID token.
    std::unique_ptr<GoogleConnection> connection(bool configured = true)
    {
        OAuthCredentials stored;
        stored.accessToken = QStringLiteral("google-access");
        stored.scopes = {QStringLiteral("openid"), QStringLiteral("email")};
        stored.accountLabel = QStringLiteral("Connected@Example.com");
        stored.idToken = google.idToken(QStringLiteral("connected@example.com"), clock.wallNow().addSecs(3600));
        keychain.items.insert({KeychainStore::service, QStringLiteral("google")},
                              QJsonDocument(stored.toJson()).toJson(QJsonDocument::Compact));
        const GoogleOAuthEndpoints endpoints = google.endpoints();
        return std::make_unique<GoogleConnection>(store, http, analytics, [configured, endpoints]() -> std::optional<OAuthProviderConfig> {
            if (!configured)
                return std::nullopt;
            return OAuthProviderConfig::google(clientID, std::nullopt, endpoints);
        });
    }

    // The product events recorded so far, as "name: entry".
    [[nodiscard]] QStringList events() const
    {
        QStringList names;
        for (const auto &event : analytics.pending())
            names << event.event + QStringLiteral(": ") + event.properties.value(QStringLiteral("entry")).toString();
        return names;
    }

    [[nodiscard]] bool holdsGoogleLogin() const
    {
        return keychain.contains(KeychainStore::service, BackendSessionTokens::googleLoginAccount);
    }

    void storeRecord(const QString &account, const ProfilePreferenceRecord &record) { record.save(account, defaults); }
    [[nodiscard]] ProfilePreferenceRecord storedRecord(const QString &account) const
    {
        return ProfilePreferenceRecord::load(account, defaults);
    }

    // Waits for the running preference synchronisation to stop.
    void settle()
    {
        QTRY_VERIFY(!auth.isSynchronizingPreferences());
    }
};

ProfilePreferenceRecord recordWith(ProfileOccupation occupation, std::set<Key> dirty = {})
{
    ProfilePreferenceRecord record;
    record.values.occupation = occupation;
    record.dirty = std::move(dirty);
    return record;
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

        // Unreadable data is "nothing stored".
        BackendWorld broken;
        broken.keychain.items.insert({KeychainStore::service, BackendSessionTokens::keychainAccount}, "{");
        QCoro::waitFor(broken.auth.restore());
        QCOMPARE(broken.auth.state(), AuthStore::State::signedOut());
        // A keychain that cannot be read is not an empty one: the restore
        // fails with the keychain's sentence, and the item stays.
        broken.keychain.nextReadFailure = Platform::KeychainFailure{1, QStringLiteral("locked")};
        QCoro::waitFor(broken.auth.restore());
        QCOMPARE(broken.auth.state(), AuthStore::State::failed(QStringLiteral("Keychain error: locked")));
        QCOMPARE(broken.keychain.item(KeychainStore::service, BackendSessionTokens::keychainAccount), QByteArray("{"));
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

    void sentences_data()
    {
        QTest::addColumn<AuthStore::AuthError>("error");
        QTest::addColumn<QString>("sentence");
        using E = AuthStore::AuthError;
        QTest::newRow("401") << E::http(401, {}) << "Your session expired. Sign in again.";
        QTest::newRow("403, whatever the body") << E::http(403, R"({"message":"Nope"})") << "Your session expired. Sign in again.";
        QTest::newRow("429") << E::http(429, {}) << "Too many requests just now — try again in a minute.";
        QTest::newRow("500") << E::http(500, {}) << "The Tessaline service is having trouble. Try again shortly.";
        QTest::newRow("599") << E::http(599, {}) << "The Tessaline service is having trouble. Try again shortly.";
        QTest::newRow("not an HTTP reply") << E::http(0, {}) << "Couldn't sign in. Try again.";
        QTest::newRow("404 with a detail") << E::http(404, R"({"detail":"No such user"})") << "Couldn't sign in: No such user";
        QTest::newRow("a message that is no string hides the detail")
            << E::http(400, R"({"message":7,"detail":"x"})") << "Couldn't sign in. Try again.";
        QTest::newRow("an empty message") << E::http(400, R"({"message":""})") << "Couldn't sign in. Try again.";
        // 119 user-perceived characters, each two code units.
        const QString accents = QString(QStringLiteral("e\u0301")).repeated(119);
        QTest::newRow("119 characters count as characters")
            << E::http(400, QStringLiteral("{\"message\":\"%1\"}").arg(accents)) << "Couldn't sign in: " + accents;
        QTest::newRow("a body that is no JSON") << E::http(400, QStringLiteral("<html>")) << "Couldn't sign in. Try again.";
        QTest::newRow("missing tokens") << E::badResponse(QStringLiteral("missing tokens"))
                                        << "Unexpected response from the backend: missing tokens";
        QTest::newRow("missing profile") << E::badResponse(QStringLiteral("missing profile"))
                                         << "Unexpected response from the backend: missing profile";
        QTest::newRow("not signed in") << E::notSignedIn() << "Not signed in to Tessaline.";
        QTest::newRow("no Google identity") << E::noGoogleIdentity()
                                            << "Connect your Google account first — Tessaline signs in with it.";
        QTest::newRow("Google to reconnect") << E::needsGoogleReconnect() << "Reconnect Google to finish signing in.";
    }

    void sentences()
    {
        QFETCH(AuthStore::AuthError, error);
        QFETCH(QString, sentence);
        QCOMPARE(error.description(), sentence);
    }

    void anInteractiveSignInEndsSignedInWithTheSessionInTheKeychain()
    {
        SignInWorld w;
        w.signInInteractively();
        QCOMPARE(w.states, (QList{AuthStore::State::signingIn(), AuthStore::State::signedIn(QStringLiteral("person@example.com"))}));
        QCOMPARE(w.events(), (QStringList{"Sign In Started: interactive", "Sign In Completed: interactive"}));

        // The ID token Google issued went to the backend, without a bearer token.
        const auto exchanges = w.backend.requests("POST", "/v1/auth/google");
        QCOMPARE(exchanges.size(), 1);
        QVERIFY(exchanges.first().header("Authorization").isEmpty());
        QCOMPARE(exchanges.first().header("Content-Type"), QByteArray("application/json"));
        const QString idToken = exchanges.first().json().value("id_token").toString();
        QCOMPARE(TestTokens::claims(idToken).value("email").toString(), QStringLiteral("person@example.com"));

        const auto stored = w.storedSession();
        QVERIFY(stored);
        QCOMPARE(*w.auth.tokens(), *stored);
        QVERIFY(w.backend.acceptsAccessToken(stored->accessToken));
        QCOMPARE(stored->email, QStringLiteral("person@example.com"));
        QCOMPARE(stored->expiresAt, w.clock.wallNow().addSecs(3600));
        QCOMPARE(*QCoro::waitFor(w.auth.accessToken()), stored->accessToken);
        // The temporary Google sign-in is gone; the choice is recorded.
        QVERIFY(!w.holdsGoogleLogin());
        QVERIFY(w.defaults.contains(AuthStore::explicitlySignedOutKey));
        QVERIFY(!w.defaults.boolValue(AuthStore::explicitlySignedOutKey));
        QCOMPARE(w.analytics.lastInteraction(), std::optional(w.clock.wallNow()));
    }

    void failedSignIns_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("no Google client configured")
            << "no client" << "Connect your Google account first — Tessaline signs in with it.";
        QTest::newRow("the user refused in the browser") << "refused" << "Sign-in was cancelled (access_denied).";
        QTest::newRow("Google gave no ID token") << "no id token" << "Reconnect Google to finish signing in.";
        QTest::newRow("exchange refused with a detail") << "400 detail" << "Couldn't sign in: Account suspended";
        QTest::newRow("exchange refused with a long message") << "400 long" << "Couldn't sign in. Try again.";
        QTest::newRow("backend trouble") << "503" << "The Tessaline service is having trouble. Try again shortly.";
        QTest::newRow("no refresh token") << "200 partial" << "Unexpected response from the backend: missing tokens";
    }

    void failedSignIns()
    {
        QFETCH(QString, setup);
        QFETCH(QString, sentence);
        SignInWorld w;
        if (setup == "no client")
            w.defaults.remove(AppConfig::googleClientIDKey);
        else if (setup == "refused")
            w.google.refuseNextAuthorization();
        else if (setup == "no id token")
            w.google.enqueue("POST", FakeGoogleOAuth::tokenPath,
                             FakeResponse::json(object(R"({"access_token":"g","expires_in":3600,"token_type":"Bearer"})")));
        else if (setup == "400 detail")
            w.backend.enqueue("POST", "/v1/auth/google", FakeResponse::json(object(R"({"detail":"Account suspended"})"), 400));
        else if (setup == "400 long")
            w.backend.enqueue("POST", "/v1/auth/google",
                              FakeResponse::json(QJsonObject{{"message", QString(120, 'm')}}, 400));
        else if (setup == "503")
            w.backend.enqueue("POST", "/v1/auth/google", FakeResponse::empty(503));
        else if (setup == "200 partial")
            w.backend.enqueue("POST", "/v1/auth/google", FakeResponse::json(object(R"({"access_token":"a"})")));

        w.signInInteractively();
        QCOMPARE(w.states, (QList{AuthStore::State::signingIn(), AuthStore::State::failed(sentence)}));
        QCOMPARE(w.events(), (QStringList{"Sign In Started: interactive", "Sign In Failed: interactive"}));
        QVERIFY(!w.auth.tokens());
        QVERIFY(!w.storedSession());
        QVERIFY(!w.holdsGoogleLogin());
        QVERIFY(!w.defaults.contains(AuthStore::explicitlySignedOutKey));
    }

    void aFailedSignInKeepsTheEarlierSession()
    {
        SignInWorld w;
        const auto earlier = w.signIn(QStringLiteral("a@example.com"));
        w.backend.enqueue("POST", "/v1/auth/google", FakeResponse::empty(503));
        w.signInInteractively();
        QCOMPARE(w.auth.state().kind, AuthStore::State::Case::failed);
        QCOMPARE(*QCoro::waitFor(w.auth.accessToken()), earlier.accessToken);
        QCOMPARE(w.storedSession(), earlier);
    }

    void aSecondSignInWhileOneRunsChangesNothing()
    {
        SignInWorld w;
        QUrl page;
        w.auth.openSignInPage = [&page](const QUrl &url) { page = url; };
        TaskProbe first(w.auth.signIn(nullptr, true));
        QTRY_VERIFY(!page.isEmpty());
        const auto interaction = w.analytics.lastInteraction();
        w.clock.advance(1s);

        TaskProbe second(w.auth.signIn(nullptr, true));
        QVERIFY(second.isDone());
        QCOMPARE(w.states, QList{AuthStore::State::signingIn()});
        QCOMPARE(w.analytics.lastInteraction(), interaction);
        QCOMPARE(w.events(), QStringList{"Sign In Started: interactive"});

        w.browser.open(page);
        QTRY_VERIFY_WITH_TIMEOUT(first.isDone(), 15000);
        QCOMPARE(w.auth.state(), AuthStore::State::signedIn(QStringLiteral("person@example.com")));
        QCOMPARE(w.backend.count("POST", "/v1/auth/google"), 1);
    }

    void anAutomaticSignInGoesThroughTheGoogleConnection()
    {
        SignInWorld w;
        const auto connection = w.connection();
        TaskProbe probe(w.auth.signIn(connection.get(), false));
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(w.auth.state(), AuthStore::State::signedIn(QStringLiteral("Connected@Example.com")));
        QCOMPARE(w.events(), (QStringList{"Sign In Started: automatic", "Sign In Completed: automatic"}));
        QVERIFY(connection->currentSession());
        QVERIFY(w.browser.opened().isEmpty());
        QCOMPARE(w.storedSession()->email, QStringLiteral("Connected@Example.com"));
        // The connection's own credentials stay; nothing was removed.
        QVERIFY(w.keychain.contains(KeychainStore::service, QStringLiteral("google")));
        QCOMPARE(w.keychain.removals, 0);
    }

    void anAutomaticSignInWithoutAnIdentityFails()
    {
        SignInWorld w;
        const QString sentence = QStringLiteral("Connect your Google account first — Tessaline signs in with it.");
        QCoro::waitFor(w.auth.signIn(nullptr, false));
        QCOMPARE(w.auth.state(), AuthStore::State::failed(sentence));

        const auto unconfigured = w.connection(false);
        QCoro::waitFor(w.auth.signIn(unconfigured.get(), false));
        QVERIFY(!unconfigured->currentSession());
        QCOMPARE(w.states.size(), 4);
        QCOMPARE(w.states.last(), AuthStore::State::failed(sentence));

        // The exchange works, the keychain refuses the session.
        const auto connection = w.connection();
        w.keychain.nextWriteFailure = Platform::KeychainFailure{5, QStringLiteral("The keyring is locked.")};
        TaskProbe probe(w.auth.signIn(connection.get(), false));
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(w.auth.state(), AuthStore::State::failed(QStringLiteral("Keychain error: The keyring is locked.")));
        QVERIFY(!w.auth.tokens());
    }

    void signOutForgetsTheSessionHere()
    {
        SignInWorld w;
        w.signIn(QStringLiteral("a@example.com"));
        w.analytics.identify(QStringLiteral("11111111-2222-3333-4444-555555555555"));
        w.analytics.track(AnalyticsEvent::appLaunched);
        QCoro::waitFor(w.auth.signOut());
        QCOMPARE(w.auth.state(), AuthStore::State::signedOut());
        QCOMPARE(w.analytics.userID(), std::nullopt);
        QVERIFY(w.analytics.pending().isEmpty());
        QVERIFY(!w.storedSession());
        QVERIFY(w.defaults.boolValue(AuthStore::explicitlySignedOutKey));
        QCOMPARE(AuthStore::describe(QCoro::waitFor(w.auth.accessToken()).error()), QStringLiteral("Not signed in to Tessaline."));
        QVERIFY(w.backend.requests().isEmpty());
    }

    void signOutWinsOverARefreshUnderWay()
    {
        SignInWorld w;
        LogCapture log;
        w.signIn(QStringLiteral("a@example.com"), std::chrono::seconds(30));
        const auto next = w.backend.issueSession(QStringLiteral("a@example.com"));
        w.backend.enqueue("POST", "/v1/auth/refresh",
                          FakeResponse::json(QJsonObject{{"access_token", next.accessToken},
                                                         {"refresh_token", next.refreshToken},
                                                         {"expires_in", 3600}})
                              .after(2s));
        TaskProbe first(w.auth.accessToken());
        TaskProbe second(w.auth.accessToken());
        QTRY_COMPARE(w.backend.count("POST", "/v1/auth/refresh"), 1);

        // Every caller hears of the sign-out at once.
        QCoro::waitFor(w.auth.signOut());
        QVERIFY(first.isDone() && second.isDone());
        QCOMPARE(AuthStore::describe(first.value().error()), QStringLiteral("Not signed in to Tessaline."));
        QCOMPARE(AuthStore::describe(second.value().error()), QStringLiteral("Not signed in to Tessaline."));

        // The answer arrives after the sign-out and is kept nowhere.
        w.clock.advance(2s);
        QTRY_VERIFY(log.contains(QStringLiteral("com.marrowfinches.tessaline.Auth"), QStringLiteral("dropped")));
        QCOMPARE(w.auth.state(), AuthStore::State::signedOut());
        QVERIFY(!w.auth.tokens());
        QVERIFY(!w.storedSession());
        QVERIFY(!QCoro::waitFor(w.auth.accessToken()));
        QCOMPARE(w.backend.count("POST", "/v1/auth/refresh"), 1);
    }

    void preferencesFollowTheAccount()
    {
        SignInWorld w;
        w.storeRecord(QStringLiteral("person@example.com"), recordWith(ProfileOccupation::writer));
        w.signIn(QStringLiteral("Person@Example.com"));
        QCOMPARE(w.auth.profilePreferences().occupation, ProfileOccupation::writer);

        // A sign-in passes through signingIn, which has no account.
        QUrl page;
        w.auth.openSignInPage = [&page](const QUrl &url) { page = url; };
        TaskProbe probe(w.auth.signIn(nullptr, true));
        QTRY_VERIFY(!page.isEmpty());
        QCOMPARE(w.auth.profilePreferences(), ProfilePreferences{});
        w.browser.open(page);
        QTRY_VERIFY_WITH_TIMEOUT(probe.isDone(), 15000);
        QCOMPARE(w.auth.state().account(), QStringLiteral("person@example.com"));
        QCOMPARE(w.auth.profilePreferences().occupation, ProfileOccupation::writer);

        QCoro::waitFor(w.auth.signOut());
        QCOMPARE(w.auth.profilePreferences(), ProfilePreferences{});
        // Nothing is deleted at sign-out.
        QCOMPARE(w.storedRecord(QStringLiteral("person@example.com")), recordWith(ProfileOccupation::writer));
    }

    void profileReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<BackendProfile>>("profile");
        QTest::addColumn<QString>("sentence");
        const auto profile = [](ProfilePreferences preferences, std::optional<QString> first = std::nullopt) {
            return std::optional(BackendProfile{QStringLiteral("a@example.com"), first, std::nullopt, preferences});
        };
        QTest::newRow("names and choices")
            << 200 << QByteArray(R"({"id":"0B6D3C1E-2F4A-4C8D-9E7F-1A2B3C4D5E6F","email":"a@example.com","first_name":"Ada","last_name":7,"occupation":"ceo","music_service":"spotify","favorite_sports":["golf"]})")
            << profile({ProfileOccupation::ceo, PreferredMusicService::spotify, QList{FavoriteSport::golf}}, QStringLiteral("Ada"))
            << QString();
        QTest::newRow("a choice of no known kind is none")
            << 200 << QByteArray(R"({"email":"a@example.com","music_service":"tidal","occupation":"pilot"})") << profile({})
            << QString();
        QTest::newRow("unknown sports are skipped")
            << 200 << QByteArray(R"({"email":"a@example.com","favorite_sports":["curling","f1"]})")
            << profile({std::nullopt, std::nullopt, QList{FavoriteSport::f1}}) << QString();
        QTest::newRow("sports with a non-text entry are no list")
            << 200 << QByteArray(R"({"email":"a@example.com","favorite_sports":["f1",3]})") << profile({}) << QString();
        QTest::newRow("no e-mail") << 200 << QByteArray(R"({"first_name":"Ada"})") << std::optional<BackendProfile>()
                                   << "Unexpected response from the backend: missing profile";
        QTest::newRow("no JSON") << 204 << QByteArray() << std::optional<BackendProfile>()
                                 << "Unexpected response from the backend: missing profile";
        QTest::newRow("refused") << 500 << QByteArray() << std::optional<BackendProfile>()
                                 << "The Tessaline service is having trouble. Try again shortly.";
    }

    void profileReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<BackendProfile>, profile);
        QFETCH(QString, sentence);
        SignInWorld w;
        const auto session = w.signIn(QStringLiteral("a@example.com"));
        w.backend.enqueue("GET", "/v1/auth/me", FakeResponse::text(body, status, "application/json"));
        const auto read = QCoro::waitFor(w.auth.profileRequest(AuthStore::ProfileMethod::get, std::nullopt, std::nullopt));
        const auto request = w.backend.requests("GET", "/v1/auth/me").first();
        QCOMPARE(request.bearerToken(), session.accessToken);
        QVERIFY(request.body.isEmpty());
        QVERIFY(request.header("Content-Type").isEmpty());
        if (profile) {
            QVERIFY(read);
            QCOMPARE(*read, *profile);
            // A profile with an id names the analytics user.
            QCOMPARE(w.analytics.userID(), body.contains("\"id\"") ? std::optional(QStringLiteral("0b6d3c1e-2f4a-4c8d-9e7f-1a2b3c4d5e6f"))
                                                               : std::nullopt);
        } else {
            QVERIFY(!read);
            QCOMPARE(AuthStore::describe(read.error()), sentence);
        }
    }

    void profileRequestsOfAnotherAccountAreRefused()
    {
        SignInWorld w;
        w.signIn(QStringLiteral("a@example.com"));
        const auto read = QCoro::waitFor(
            w.auth.profileRequest(AuthStore::ProfileMethod::get, std::nullopt, QStringLiteral("b@example.com")));
        QCOMPARE(AuthStore::describe(read.error()), QStringLiteral("Not signed in to Tessaline."));
        QVERIFY(w.backend.requests().isEmpty());
    }

    void theProfileNameIsPatched()
    {
        SignInWorld w;
        w.signIn(QStringLiteral("dev@example.com"));
        const auto updated = QCoro::waitFor(w.auth.updateProfileName(QStringLiteral("Ada"), QString()));
        QVERIFY(updated);
        QCOMPARE(updated->firstName, QStringLiteral("Ada"));
        QCOMPARE(updated->lastName, QString());
        const auto request = w.backend.requests("PATCH", "/v1/auth/me").first();
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.json(), object(R"({"first_name":"Ada","last_name":""})"));
    }

    void accountDeletion_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("deleted") << 200 << QByteArray("{}") << QString();
        QTest::newRow("refused with a message") << 409 << QByteArray(R"({"error":{"message":"Cancel the subscription first."}})")
                                                << "Cancel the subscription first.";
        QTest::newRow("a message of 200 characters") << 409 << "{\"error\":{\"message\":\"" + QByteArray(200, 'x') + "\"}}"
                                                     << "Couldn't delete your account. Try again.";
        QTest::newRow("an error that is no object") << 400 << QByteArray(R"({"error":"nope"})")
                                                    << "Couldn't delete your account. Try again.";
        QTest::newRow("trouble without a body") << 500 << QByteArray() << "Couldn't delete your account. Try again.";
    }

    void accountDeletion()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        SignInWorld w;
        const auto session = w.signIn(QStringLiteral("dev@example.com"));
        w.backend.enqueue("DELETE", "/v1/auth/account", FakeResponse::text(body, status, "application/json"));
        const auto deleted = QCoro::waitFor(w.auth.deleteAccount());
        const auto request = w.backend.requests("DELETE", "/v1/auth/account").first();
        QCOMPARE(request.body, QByteArray(R"({"confirm":true})"));
        QCOMPARE(request.bearerToken(), session.accessToken);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        if (sentence.isEmpty()) {
            QVERIFY(deleted);
            QCOMPARE(w.auth.state(), AuthStore::State::signedOut());
            QVERIFY(!w.storedSession());
        } else {
            QCOMPARE(AuthStore::describe(deleted.error()), sentence);
            QVERIFY(w.auth.state().isSignedIn());
            QCOMPARE(w.storedSession(), session);
        }
    }

    void deletingWithoutASessionSendsNothing()
    {
        SignInWorld w;
        const auto deleted = QCoro::waitFor(w.auth.deleteAccount());
        QCOMPARE(AuthStore::describe(deleted.error()), QStringLiteral("Not signed in to Tessaline."));
        QVERIFY(w.backend.requests().isEmpty());
    }

    void choosingTheSameOccupationAgainClearsIt()
    {
        SignInWorld w;
        w.signIn(QStringLiteral("Dev@Example.com"));
        w.auth.toggleOccupation(ProfileOccupation::engineer);
        QCOMPARE(w.auth.profilePreferences().occupation, ProfileOccupation::engineer);
        QCOMPARE(w.storedRecord(QStringLiteral("dev@example.com")).dirty, std::set{Key::occupation});
        w.settle();
        w.auth.toggleOccupation(ProfileOccupation::engineer);
        w.settle();
        const auto patches = w.backend.requests("PATCH", "/v1/auth/me");
        QCOMPARE(patches.size(), 2);
        QCOMPARE(patches.at(0).json(), object(R"({"occupation":"engineer"})"));
        QCOMPARE(patches.at(1).json(), object(R"({"occupation":null})"));
        QCOMPARE(w.storedRecord(QStringLiteral("dev@example.com")), ProfilePreferenceRecord{});
    }

    void sportsAreKeptInTheirOwnOrder()
    {
        SignInWorld w;
        w.signIn(QStringLiteral("dev@example.com"));
        w.auth.toggleFavoriteSport(FavoriteSport::golf);
        w.auth.toggleFavoriteSport(FavoriteSport::football);
        QCOMPARE(w.auth.profilePreferences().favoriteSports, (QList{FavoriteSport::football, FavoriteSport::golf}));
        w.settle();
        QCOMPARE(w.backend.requests("PATCH", "/v1/auth/me").last().json(), object(R"({"favorite_sports":["football","golf"]})"));

        // Removing the last one leaves an empty list, sent as [].
        w.auth.toggleFavoriteSport(FavoriteSport::golf);
        w.auth.toggleFavoriteSport(FavoriteSport::football);
        w.settle();
        QCOMPARE(w.auth.profilePreferences().favoriteSports, QList<FavoriteSport>{});
        QCOMPARE(w.backend.requests("PATCH", "/v1/auth/me").last().json(), object(R"({"favorite_sports":[]})"));
        QVERIFY(w.storedRecord(QStringLiteral("dev@example.com")).dirty.empty());
    }

    void choicesWhileSignedOutGoNowhere()
    {
        SignInWorld w;
        QSignalSpy published(&w.auth, &AuthStore::profilePreferencesChanged);
        w.auth.toggleMusicService(PreferredMusicService::spotify);
        w.auth.toggleFavoriteSport(FavoriteSport::f1);
        QCOMPARE(published.size(), 0);
        QCOMPARE(w.auth.profilePreferences(), ProfilePreferences{});
        QVERIFY(!w.auth.isSynchronizingPreferences());
        for (const QString &key : w.defaults.storedValues().keys())
            QVERIFY2(!key.startsWith(ProfilePreferenceRecord::keyPrefix), qPrintable(key));
        QCoreApplication::processEvents();
        QVERIFY(w.backend.requests().isEmpty());
    }

    void aFailingSyncTriesThreeTimesFiveSecondsApartThenWaitsForTheNextOne()
    {
        SignInWorld w;
        w.signIn(QStringLiteral("dev@example.com"));
        for (int i = 0; i < 3; ++i)
            w.backend.enqueue("GET", "/v1/auth/me", FakeResponse::empty(503));
        w.auth.toggleMusicService(PreferredMusicService::appleMusic);
        QTRY_COMPARE(w.backend.count("GET", "/v1/auth/me"), 1);
        // The answer has been read and the retry delay armed.
        QTRY_VERIFY(w.clock.timeUntilNextDue() == std::optional<Duration>(5s));
        w.clock.advance(seconds(4.9));
        QCoreApplication::processEvents();
        QCOMPARE(w.backend.count("GET", "/v1/auth/me"), 1);
        w.clock.advance(seconds(0.1));
        QTRY_COMPARE(w.backend.count("GET", "/v1/auth/me"), 2);
        QTRY_VERIFY(w.clock.timeUntilNextDue() == std::optional<Duration>(5s));
        w.clock.advance(5s);
        QTRY_COMPARE(w.backend.count("GET", "/v1/auth/me"), 3);
        w.settle();
        w.clock.advance(60s);
        QCoreApplication::processEvents();
        QCOMPARE(w.backend.count("GET", "/v1/auth/me"), 3);
        QCOMPARE(w.backend.count("PATCH", "/v1/auth/me"), 0);
        QCOMPARE(w.storedRecord(QStringLiteral("dev@example.com")).dirty, std::set{Key::musicService});

        // After a restart the next synchronisation sends it.
        AuthStore restarted(w.store, w.http, AppConfig(w.defaults), w.defaults, w.analytics);
        QCoro::waitFor(restarted.restore());
        QCOMPARE(restarted.profilePreferences().musicService, PreferredMusicService::appleMusic);
        QCoro::waitFor(restarted.synchronizePreferences());
        QCOMPARE(w.backend.requests("PATCH", "/v1/auth/me").last().json(), object(R"({"music_service":"apple_music"})"));
        QVERIFY(restarted.preferenceRecord().dirty.empty());
        QCOMPARE(restarted.profilePreferences().musicService, PreferredMusicService::appleMusic);
    }

    void theRunningSyncSendsChangesMadeMeanwhile()
    {
        SignInWorld w;
        w.signIn(QStringLiteral("dev@example.com"));
        // The profile read takes a second: a change made meanwhile goes out in the first PATCH.
        w.backend.enqueue("GET", "/v1/auth/me",
                          FakeResponse::json(object(R"({"email":"dev@example.com","occupation":"founder","music_service":"spotify"})"))
                              .after(1s));
        w.auth.toggleOccupation(ProfileOccupation::student);
        QTRY_COMPARE(w.backend.count("GET", "/v1/auth/me"), 1);
        w.auth.toggleFavoriteSport(FavoriteSport::rugby);
        // A caller while it runs waits for it rather than starting another.
        TaskProbe waiter(w.auth.synchronizePreferences());
        w.clock.advance(1s);
        QTRY_COMPARE(w.backend.count("PATCH", "/v1/auth/me"), 1);
        QCOMPARE(w.backend.requests("PATCH", "/v1/auth/me").first().json(),
                 object(R"({"occupation":"student","favorite_sports":["rugby"]})"));
        w.settle();
        QVERIFY(waiter.isDone());
        QCOMPARE(w.backend.count("GET", "/v1/auth/me"), 1);
        // The server's value came in for the key that was not changed here.
        QCOMPARE(w.auth.profilePreferences(), (ProfilePreferences{ProfileOccupation::student, PreferredMusicService::spotify,
                                                                  QList{FavoriteSport::rugby}}));

        // A change made while a PATCH is under way goes out in a PATCH of its own.
        w.backend.enqueue("PATCH", "/v1/auth/me", FakeResponse::json(object(R"({"email":"dev@example.com"})")).after(1s));
        w.auth.toggleOccupation(ProfileOccupation::writer);
        QTRY_COMPARE(w.backend.count("PATCH", "/v1/auth/me"), 2);
        w.auth.toggleMusicService(PreferredMusicService::youtubeMusic);
        w.clock.advance(1s);
        w.settle();
        const auto patches = w.backend.requests("PATCH", "/v1/auth/me");
        QCOMPARE(patches.size(), 3);
        QCOMPARE(patches.at(1).json(), object(R"({"occupation":"writer"})"));
        QCOMPARE(patches.at(2).json(), object(R"({"music_service":"youtube_music"})"));
        QVERIFY(w.auth.preferenceRecord().dirty.empty());
    }

    void aReplyForAnAccountThatSignedOutIsDropped()
    {
        SignInWorld w;
        w.signIn(QStringLiteral("dev@example.com"));
        w.storeRecord(QStringLiteral("dev@example.com"), recordWith(ProfileOccupation::writer));
        w.backend.enqueue("GET", "/v1/auth/me",
                          FakeResponse::json(object(R"({"email":"dev@example.com","occupation":"ceo"})")).after(1s));
        TaskProbe sync(w.auth.synchronizePreferences());
        QTRY_COMPARE(w.backend.count("GET", "/v1/auth/me"), 1);
        QCoro::waitFor(w.auth.signOut());
        QVERIFY(!w.auth.isSynchronizingPreferences());
        w.clock.advance(1s);
        QTRY_VERIFY(sync.isDone());
        QCOMPARE(w.storedRecord(QStringLiteral("dev@example.com")), recordWith(ProfileOccupation::writer));
        QCOMPARE(w.auth.profilePreferences(), ProfilePreferences{});
    }

    void theGoogleConnectionPublishesItsAttempts()
    {
        SignInWorld w;
        auto analyticsEvents = [&w] {
            QStringList found;
            for (const auto &event : w.analytics.pending())
                if (event.event == QLatin1String("Integration Connection Result"))
                    found << event.properties.value(QStringLiteral("outcome")).toString();
            return found;
        };
        const GoogleOAuthEndpoints endpoints = w.google.endpoints();
        bool configured = false;
        GoogleConnection connection(w.store, w.http, w.analytics, [&]() -> std::optional<OAuthProviderConfig> {
            if (!configured)
                return std::nullopt;
            return OAuthProviderConfig::google(clientID, std::nullopt, endpoints);
        });
        connection.openURL = [&w](const QUrl &url) { w.browser.open(url); };
        QCOMPARE(connection.state().kind, GoogleConnection::State::Case::disconnected);

        // Without a client identifier nothing is kept and nothing reported.
        QCoro::waitFor(connection.connect());
        QCOMPARE(connection.state().kind, GoogleConnection::State::Case::notConfigured);
        QVERIFY(!connection.currentSession());
        QVERIFY(analyticsEvents().isEmpty());

        configured = true;
        QList<GoogleConnection::State::Case> seen;
        QObject::connect(&connection, &GoogleConnection::stateChanged, &connection,
                         [&] { seen << connection.state().kind; });
        w.google.setEmail(QStringLiteral("me@example.com"));
        TaskProbe<void> connecting(connection.connect());
        QTRY_VERIFY_WITH_TIMEOUT(connecting.isDone(), 15000);
        QCOMPARE(seen, (QList{GoogleConnection::State::Case::connecting, GoogleConnection::State::Case::connected}));
        QCOMPARE(connection.email(), QStringLiteral("me@example.com"));
        QCOMPARE(analyticsEvents(), QStringList{QStringLiteral("completed")});
        const auto session = connection.currentSession();
        QVERIFY(session);
        QCOMPARE(connection.currentSession(), session);

        // Refused in the browser: failed, with the session kept.
        w.google.refuseNextAuthorization();
        TaskProbe<void> refused(connection.connect());
        QTRY_VERIFY_WITH_TIMEOUT(refused.isDone(), 15000);
        QCOMPARE(connection.state().kind, GoogleConnection::State::Case::failed);
        QVERIFY(!connection.state().message.isEmpty());
        QCOMPARE(analyticsEvents(), (QStringList{QStringLiteral("completed"), QStringLiteral("failed")}));
        QVERIFY(connection.currentSession() && connection.currentSession() != session);
    }
};

QTEST_GUILESS_MAIN(AuthStoreTest)
#include "AuthStoreTest.moc"
