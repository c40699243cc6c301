#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

class AuthStore;
class GoogleConnection;

namespace Onboarding {
Q_NAMESPACE
QML_NAMED_ELEMENT(OnboardingStages)

// The steps the launch splash and the permission walkthrough show in the
// notch. `requesting` and `resolved` name a permission
// (PermissionsOnboarding::permission()); `resolved` also whether it was
// granted.
enum class OnboardingStage { requesting, resolved, splash, intro, googleSignIn, done };
Q_ENUM_NS(OnboardingStage)

} // namespace Onboarding

using Onboarding::OnboardingStage;

// What the notch shows while it holds its walkthrough: the launch splash,
// or the Google sign-in of a returning user whose session has gone.
//
// The splash: the logo's clip plays once, and the splash ends half a second
// after the clip reports its end (or after the fallback, should it never
// report). While it is active the notch keeps its open content present
// even when it is not open.
//
// The Google sign-in (`googleSignIn`): "Continue with Google" runs the
// user's Google connection in the browser (its connect()); once the
// connection is connected the account signs in through it, without a
// second trip to the browser (AuthStore::signIn with the connection, not
// interactive). Once the account is signed in, by this or any other way,
// the stage moves on to `done` and ends a moment later. A failure of either
// step stays on the stage with its sentence, and the button tries again.
// Main thread only.
class PermissionsOnboarding : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The launch splash model is created by the application.")
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(Tessaline::Onboarding::OnboardingStage stage READ stage NOTIFY stageChanged)
    // The stage by its case name ("splash", "googleSignIn", …), for views.
    Q_PROPERTY(QString stageName READ stageName NOTIFY stageChanged)
    Q_PROPERTY(bool launchSplashPlaybackFinished READ launchSplashPlaybackFinished NOTIFY
                   launchSplashPlaybackFinishedChanged)
    // The logo's clip, "OnboardingVideos/launch-logo.mov" of the resources;
    // empty when it is missing.
    Q_PROPERTY(QUrl launchLogoClip READ launchLogoClip CONSTANT)
    // The Google sign-in's row: the connection's state in words, and
    // whether it is connected.
    Q_PROPERTY(QString googleStatus READ googleStatus NOTIFY googleSignInChanged)
    Q_PROPERTY(bool googleConnected READ googleConnected NOTIFY googleSignInChanged)
    // While the attempt runs: the button is off and says so.
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY googleSignInChanged)
    Q_PROPERTY(QString googleButtonTitle READ googleButtonTitle NOTIFY googleSignInChanged)
    // The last attempt's failure, its sentence; empty when there is none.
    Q_PROPERTY(QString googleFailure READ googleFailure NOTIFY googleSignInChanged)
    // `done`'s second line: the account's e-mail, or "signed in".
    Q_PROPERTY(QString signedInLine READ signedInLine NOTIFY googleSignInChanged)
public:
    // The splash ends after this long even when its video never reports
    // its end.
    static constexpr Duration launchSplashFallback = std::chrono::seconds(5);
    // From the end of the clip to the end of the splash.
    static constexpr Duration launchSplashCloseDelay = std::chrono::milliseconds(500);
    // How long `done` stays before the sign-in ends.
    static constexpr Duration signedInDisplay = std::chrono::milliseconds(1500);

    // The sign-in's words.
    static inline const QString continueTitle = QStringLiteral("Continue with Google");
    static inline const QString signingInTitle = QStringLiteral("Signing in…");
    static inline const QString notConnectedStatus = QStringLiteral("Not connected");
    static inline const QString connectingStatus = QStringLiteral("Waiting for your browser…");
    static inline const QString connectedStatus = QStringLiteral("Connected");
    static inline const QString notConfiguredSentence =
        QStringLiteral("Google sign-in isn't set up on this computer.");

    // Without a connection or an account store there is no Google sign-in.
    explicit PermissionsOnboarding(Clock &clock, GoogleConnection *google = nullptr, AuthStore *auth = nullptr,
                                   QObject *parent = nullptr);
    ~PermissionsOnboarding() override;

    [[nodiscard]] bool isActive() const { return m_isActive; }
    void setActive(bool active);
    [[nodiscard]] OnboardingStage stage() const { return m_stage; }
    [[nodiscard]] QString stageName() const;
    [[nodiscard]] const QString &permission() const { return m_permission; }
    [[nodiscard]] bool granted() const { return m_granted; }
    void setStage(OnboardingStage stage, const QString &permission = {}, bool granted = false);

    // Shows the launch splash alone and arms its fallback.
    void showLaunchSplash();
    // The splash's clip has ended (or could not be found): the splash
    // closes. Any number of reports; only the first of a splash counts.
    Q_INVOKABLE void splashPlaybackDidFinish();
    [[nodiscard]] bool launchSplashPlaybackFinished() const { return m_launchSplashPlaybackFinished; }
    [[nodiscard]] static QUrl launchLogoClip();

    // Shows the Google sign-in; nothing without a connection and an account
    // store, while the account is signed in, or while it already shows.
    void showGoogleSignIn();
    // Whether the Google sign-in holds the notch (at `googleSignIn` or `done`).
    [[nodiscard]] bool showsGoogleSignIn() const;
    // "Continue with Google"; ignored while an attempt runs or when the
    // sign-in does not show.
    Q_INVOKABLE void continueWithGoogle();

    [[nodiscard]] QString googleStatus() const;
    [[nodiscard]] bool googleConnected() const;
    [[nodiscard]] bool isSigningIn() const { return m_signingIn; }
    [[nodiscard]] QString googleButtonTitle() const { return m_signingIn ? signingInTitle : continueTitle; }
    [[nodiscard]] const QString &googleFailure() const { return m_googleFailure; }
    [[nodiscard]] QString signedInLine() const;

Q_SIGNALS:
    void isActiveChanged();
    void stageChanged();
    void launchSplashPlaybackFinishedChanged();
    void googleSignInChanged();

private:
    [[nodiscard]] QCoro::Task<void> signInWithGoogle(std::uint64_t attempt);
    void endAttempt(QString failure);
    void accountChanged();

    Clock &m_clock;
    QPointer<GoogleConnection> m_google;
    QPointer<AuthStore> m_auth;
    // Each splash's own: an earlier splash's fallback never ends a later one.
    std::uint64_t m_splashGeneration = 0;
    bool m_launchSplashPlaybackFinished = false;
    bool m_isActive = false;
    OnboardingStage m_stage = OnboardingStage::splash;
    QString m_permission;
    bool m_granted = false;
    // Each showing of the sign-in and each attempt in it: what an earlier
    // one finishes is dropped.
    std::uint64_t m_signInGeneration = 0;
    bool m_signingIn = false;
    QString m_googleFailure;
};

} // namespace Tessaline
