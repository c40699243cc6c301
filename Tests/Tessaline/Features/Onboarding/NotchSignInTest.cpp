// The notch's Google sign-in over the real account store and Google
// connection, against the loopback backend and the loopback Google: the
// button runs the connection in the browser, then the account signs in
// through the connection without another trip to it; the stage moves on to
// `done` and ends. A failure of either step stays on the stage with its
// sentence, and the button tries again.
#include "BackendWorld.h"
#include "FakeGoogleOAuth.h"

#include "Tessaline/Features/Integrations/GoogleConnection.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"

#include <QTest>
#include <QUrlQuery>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

const QString clientID = QStringLiteral("tessaline-test.apps.example");
const QString email = QStringLiteral("back@example.com");

// The walkthrough with the account side and Google in reach: the Google
// connection opens its page in a browser that follows Google's redirect.
struct SignInWorld : BackendWorld
{
    FakeGoogleOAuth google{clock, clientID};
    FakeBrowser browser;
    bool configured = true;
    GoogleConnection connection{store, http, analytics, [this]() -> std::optional<OAuthProviderConfig> {
                                    if (!configured)
                                        return std::nullopt;
                                    return OAuthProviderConfig::google(clientID, std::nullopt, google.endpoints());
                                }};
    PermissionsOnboarding walkthrough{clock, &connection, &auth};

    SignInWorld()
    {
        google.setEmail(email);
        google.listen();
        connection.openURL = [this](const QUrl &url) { browser.open(url); };
    }

    // Presses the button and waits until the attempt has ended.
    void continueWithGoogle()
    {
        walkthrough.continueWithGoogle();
        QTRY_VERIFY_WITH_TIMEOUT(!walkthrough.isSigningIn(), 15000);
    }

    // The product events recorded so far, as "name: entry or outcome".
    [[nodiscard]] QStringList events() const
    {
        QStringList names;
        for (const auto &event : analytics.pending()) {
            const QString entry = event.properties.value(QStringLiteral("entry")).toString();
            names << event.event + QStringLiteral(": ")
                         + (entry.isEmpty() ? event.properties.value(QStringLiteral("outcome")).toString() : entry);
        }
        return names;
    }
};

} // namespace

class NotchSignInTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theButtonConnectsGoogleAndTheAccountSignsInThroughIt()
    {
        SignInWorld w;
        w.walkthrough.showGoogleSignIn();
        QVERIFY(w.walkthrough.isActive());
        QCOMPARE(w.walkthrough.stage(), OnboardingStage::googleSignIn);
        QCOMPARE(w.walkthrough.stageName(), QStringLiteral("googleSignIn"));
        QCOMPARE(w.walkthrough.googleStatus(), PermissionsOnboarding::notConnectedStatus);
        QCOMPARE(w.walkthrough.googleButtonTitle(), PermissionsOnboarding::continueTitle);

        // While it runs the button says so, and a second press is ignored.
        w.walkthrough.continueWithGoogle();
        QVERIFY(w.walkthrough.isSigningIn());
        QCOMPARE(w.walkthrough.googleButtonTitle(), PermissionsOnboarding::signingInTitle);
        w.walkthrough.continueWithGoogle();
        QTRY_COMPARE(w.walkthrough.googleStatus(), PermissionsOnboarding::connectingStatus);
        w.continueWithGoogle();
        QCOMPARE(w.walkthrough.googleFailure(), QString());
        QCOMPARE(w.auth.state(), AuthStore::State::signedIn(email));
        QCOMPARE(w.walkthrough.stage(), OnboardingStage::done);
        QCOMPARE(w.walkthrough.signedInLine(), email);
        QCOMPARE(w.walkthrough.googleStatus(), email);
        // One consent, for the connection's scopes; the account's sign-in
        // took the connection's ID token to the backend.
        QCOMPARE(w.browser.opened().size(), 1);
        const QUrlQuery asked(w.browser.opened().first());
        QCOMPARE(asked.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded).split(u' ').size(), 8);
        QCOMPARE(w.google.tokenRequests(QStringLiteral("authorization_code")), 1);
        QCOMPARE(w.backend.count("POST", "/v1/auth/google"), 1);
        QCOMPARE(w.events(), (QStringList{"Integration Connection Result: completed", "Sign In Started: automatic",
                                          "Sign In Completed: automatic"}));
        // The connection keeps its credentials; no temporary sign-in is left.
        QVERIFY(w.keychain.contains(KeychainStore::service, QStringLiteral("google")));
        QVERIFY(!w.keychain.contains(KeychainStore::service, BackendSessionTokens::googleLoginAccount));
        QCOMPARE(w.storedSession()->email, email);

        // `done` shows for a moment, then the walkthrough lets the notch go;
        // the button does nothing any more.
        w.clock.advance(PermissionsOnboarding::signedInDisplay - 1ms);
        QVERIFY(w.walkthrough.isActive());
        w.clock.advance(1ms);
        QVERIFY(!w.walkthrough.isActive());
        w.walkthrough.continueWithGoogle();
        QVERIFY(!w.walkthrough.isSigningIn());
        QCOMPARE(w.browser.opened().size(), 1);
    }

    void aFailureStaysOnTheStageAndTheButtonTriesAgain_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("the consent refused") << "consent" << "Sign-in was cancelled (access_denied).";
        QTest::newRow("the backend refusing the exchange")
            << "exchange" << "The Tessaline service is having trouble. Try again shortly.";
        QTest::newRow("no Google client") << "client" << PermissionsOnboarding::notConfiguredSentence;
    }

    void aFailureStaysOnTheStageAndTheButtonTriesAgain()
    {
        QFETCH(QString, failure);
        QFETCH(QString, sentence);
        SignInWorld w;
        if (failure == u"consent")
            w.google.refuseNextAuthorization();
        else if (failure == u"exchange")
            w.backend.enqueue("POST", QStringLiteral("/v1/auth/google"), FakeResponse::empty(503));
        else
            w.configured = false;
        w.walkthrough.showGoogleSignIn();
        w.continueWithGoogle();
        QCOMPARE(w.walkthrough.googleFailure(), sentence);
        QVERIFY(w.walkthrough.isActive());
        QCOMPARE(w.walkthrough.stage(), OnboardingStage::googleSignIn);
        QCOMPARE(w.walkthrough.googleButtonTitle(), PermissionsOnboarding::continueTitle);
        QVERIFY(!w.auth.state().isSignedIn());
        // The connection made before the exchange failed says so in its row.
        QCOMPARE(w.walkthrough.googleStatus(),
                 failure == u"exchange" ? email : PermissionsOnboarding::notConnectedStatus);

        // Pressed again, it goes through once what failed works.
        w.configured = true;
        w.continueWithGoogle();
        QCOMPARE(w.walkthrough.googleFailure(), QString());
        QCOMPARE(w.auth.state(), AuthStore::State::signedIn(email));
        QCOMPARE(w.walkthrough.stage(), OnboardingStage::done);
        QCOMPARE(w.backend.count("POST", "/v1/auth/google"), failure == u"exchange" ? 2 : 1);
    }

    void aSignInFromElsewhereEndsTheStageAndASignedInAccountIsNeverAsked()
    {
        SignInWorld w;
        w.walkthrough.showGoogleSignIn();
        w.signIn(email);
        QCOMPARE(w.walkthrough.stage(), OnboardingStage::done);
        w.clock.advance(PermissionsOnboarding::signedInDisplay);
        QVERIFY(!w.walkthrough.isActive());
        QVERIFY(w.browser.opened().isEmpty());

        w.walkthrough.showGoogleSignIn();
        QVERIFY(!w.walkthrough.isActive());
        QVERIFY(!w.walkthrough.showsGoogleSignIn());
    }
};

QTEST_GUILESS_MAIN(NotchSignInTest)
#include "NotchSignInTest.moc"
