#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Integrations/GoogleConnection.h"
#include "Tessaline/Settings/SettingsChrome.h"

#include <QDir>
#include <QFileInfo>

TESSALINE_LOGGING_CATEGORY(lcNotchOnboarding, "NotchWalkthrough")

namespace Tessaline {

PermissionsOnboarding::PermissionsOnboarding(Clock &clock, GoogleConnection *google, AuthStore *auth, QObject *parent)
    : QObject(parent), m_clock(clock), m_google(google), m_auth(auth)
{
    if (google)
        connect(google, &GoogleConnection::stateChanged, this, &PermissionsOnboarding::googleSignInChanged);
    if (auth)
        connect(auth, &AuthStore::stateChanged, this, &PermissionsOnboarding::accountChanged);
}

PermissionsOnboarding::~PermissionsOnboarding() = default;

void PermissionsOnboarding::showLaunchSplash()
{
    if (m_launchSplashPlaybackFinished) {
        m_launchSplashPlaybackFinished = false;
        Q_EMIT launchSplashPlaybackFinishedChanged();
    }
    setActive(true);
    setStage(OnboardingStage::splash);
    const std::uint64_t generation = ++m_splashGeneration;
    const QPointer<PermissionsOnboarding> self(this);
    m_clock.schedule(launchSplashFallback, this, [self, generation] {
        if (self && self->m_splashGeneration == generation)
            self->splashPlaybackDidFinish();
    });
}

void PermissionsOnboarding::splashPlaybackDidFinish()
{
    if (!m_isActive || m_stage != OnboardingStage::splash || m_launchSplashPlaybackFinished)
        return;
    m_launchSplashPlaybackFinished = true;
    Q_EMIT launchSplashPlaybackFinishedChanged();
    const QPointer<PermissionsOnboarding> self(this);
    m_clock.schedule(launchSplashCloseDelay, this, [self] {
        if (self && self->m_launchSplashPlaybackFinished)
            self->setActive(false);
    });
}

QUrl PermissionsOnboarding::launchLogoClip()
{
    const QString root = AppResources::root();
    if (root.isEmpty())
        return {};
    const QString path = QDir(root).filePath(QStringLiteral("OnboardingVideos/launch-logo.mov"));
    return QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl();
}

// The Google sign-in.

void PermissionsOnboarding::showGoogleSignIn()
{
    if (!m_google || !m_auth || m_auth->state().isSignedIn() || showsGoogleSignIn())
        return;
    ++m_signInGeneration;
    m_signingIn = false;
    m_googleFailure.clear();
    setStage(OnboardingStage::googleSignIn);
    setActive(true);
    Q_EMIT googleSignInChanged();
    qCInfo(lcNotchOnboarding) << "Google sign-in shown";
}

bool PermissionsOnboarding::showsGoogleSignIn() const
{
    return m_isActive && (m_stage == OnboardingStage::googleSignIn || m_stage == OnboardingStage::done);
}

void PermissionsOnboarding::continueWithGoogle()
{
    if (!m_isActive || m_stage != OnboardingStage::googleSignIn || m_signingIn || !m_google || !m_auth)
        return;
    m_signingIn = true;
    m_googleFailure.clear();
    Q_EMIT googleSignInChanged();
    [[maybe_unused]] auto attempt = signInWithGoogle(++m_signInGeneration);
}

QCoro::Task<void> PermissionsOnboarding::signInWithGoogle(std::uint64_t attempt)
{
    const QPointer<PermissionsOnboarding> self(this);
    const QPointer<GoogleConnection> google = m_google;
    qCInfo(lcNotchOnboarding) << "connecting Google";
    co_await google->connect();
    if (!self || attempt != m_signInGeneration)
        co_return;
    if (!google || !m_auth) {
        endAttempt(QString());
        co_return;
    }
    const GoogleConnection::State connection = google->state();
    if (connection.kind != GoogleConnection::State::Case::connected) {
        endAttempt(connection.kind == GoogleConnection::State::Case::notConfigured ? notConfiguredSentence
                                                                                  : connection.message);
        co_return;
    }
    // The account signs in with the session the connection has just made.
    qCInfo(lcNotchOnboarding) << "signing in through the Google connection";
    const QPointer<AuthStore> auth = m_auth;
    co_await auth->signIn(google.data(), false);
    if (!self || attempt != m_signInGeneration || !auth)
        co_return;
    // Signed in, the account's change has moved the stage on already; a
    // sign-in of another that still runs is left to end (and to move it on).
    const AuthStore::State &state = auth->state();
    if (state.kind == AuthStore::State::Case::failed)
        endAttempt(state.message);
    else if (!state.isSignedIn())
        endAttempt(QString());
}

void PermissionsOnboarding::endAttempt(QString failure)
{
    m_signingIn = false;
    m_googleFailure = std::move(failure);
    if (!m_googleFailure.isEmpty())
        qCInfo(lcNotchOnboarding) << "the Google sign-in failed";
    Q_EMIT googleSignInChanged();
}

void PermissionsOnboarding::accountChanged()
{
    if (m_isActive && m_stage == OnboardingStage::googleSignIn && m_auth && m_auth->state().isSignedIn()) {
        // Signed in, through this stage or otherwise: what an attempt still
        // has to say is no longer asked for.
        ++m_signInGeneration;
        m_signingIn = false;
        m_googleFailure.clear();
        setStage(OnboardingStage::done);
        qCInfo(lcNotchOnboarding) << "signed in; the Google sign-in ends";
        const QPointer<PermissionsOnboarding> self(this);
        const std::uint64_t generation = m_signInGeneration;
        m_clock.schedule(signedInDisplay, this, [self, generation] {
            if (self && self->m_signInGeneration == generation && self->m_stage == OnboardingStage::done)
                self->setActive(false);
        });
    }
    Q_EMIT googleSignInChanged();
}

QString PermissionsOnboarding::googleStatus() const
{
    if (!m_google)
        return notConnectedStatus;
    const GoogleConnection::State &state = m_google->state();
    switch (state.kind) {
    case GoogleConnection::State::Case::connected:
        return state.email && !state.email->isEmpty() ? *state.email : connectedStatus;
    case GoogleConnection::State::Case::connecting:
        return connectingStatus;
    case GoogleConnection::State::Case::failed:
    case GoogleConnection::State::Case::notConfigured:
    case GoogleConnection::State::Case::disconnected:
    case GoogleConnection::State::Case::needsReauth:
        break;
    }
    return notConnectedStatus;
}

bool PermissionsOnboarding::googleConnected() const
{
    return m_google && m_google->state().kind == GoogleConnection::State::Case::connected;
}

QString PermissionsOnboarding::signedInLine() const
{
    if (m_auth && m_auth->state().email && !m_auth->state().email->isEmpty())
        return *m_auth->state().email;
    return QStringLiteral("signed in");
}

QString PermissionsOnboarding::stageName() const
{
    switch (m_stage) {
    case OnboardingStage::requesting: return QStringLiteral("requesting");
    case OnboardingStage::resolved: return QStringLiteral("resolved");
    case OnboardingStage::splash: return QStringLiteral("splash");
    case OnboardingStage::intro: return QStringLiteral("intro");
    case OnboardingStage::googleSignIn: return QStringLiteral("googleSignIn");
    case OnboardingStage::done: return QStringLiteral("done");
    }
    return {};
}

void PermissionsOnboarding::setActive(bool active)
{
    if (m_isActive == active)
        return;
    m_isActive = active;
    Q_EMIT isActiveChanged();
}

void PermissionsOnboarding::setStage(OnboardingStage stage, const QString &permission, bool granted)
{
    if (m_stage == stage && m_permission == permission && m_granted == granted)
        return;
    m_stage = stage;
    m_permission = permission;
    m_granted = granted;
    Q_EMIT stageChanged();
}

} // namespace Tessaline
