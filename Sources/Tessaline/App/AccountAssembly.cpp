// The account session, the user's own Google connection, and the delegate's
// rules for the signed-in user.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Backend/SetupStatusReporter.h"
#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Features/Integrations/GoogleConnection.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include <QPointer>
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/Hotkey/GlobalHotkeyMonitor.h"
#include "Tessaline/Features/MCP/MCPManager.h"
#include "Tessaline/Features/Media/VolumeDucker.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Notch/NotchWindow.h"
#include "Tessaline/Notch/TopEdgeClickMonitor.h"

namespace Tessaline {

using namespace DelegateSupport;

namespace {
// The name the onboarding asked for.
const QString onboardingFirstName = QStringLiteral("Tessaline.onboardingFirstName");
const QString onboardingLastName = QStringLiteral("Tessaline.onboardingLastName");
} // namespace

void AccountAssembly::build(AppDelegate &app)
{
    // The conversation's turns and reports go out under the account session.
    app.m_auth = std::make_unique<AuthStore>(app.keychainStore(), *app.m_http, AppConfig(app.defaults()), app.defaults(), *app.m_analytics);
    app.applyGoogleSignInEndpoints();
    // The user's own Google connection, made with the account session and
    // kept for the life of the process; it starts disconnected, without a
    // session, and reads nothing until it is used. Its client and its
    // Google (a development profile's stand-in, as for the sign-in) are read
    // whenever it makes a session.
    app.m_googleConnection = std::make_unique<GoogleConnection>(
        app.keychainStore(), *app.m_http, *app.m_analytics,
        [config = AppConfig(app.defaults(), app.m_services.environment)]() -> std::optional<OAuthProviderConfig> {
            const auto clientID = config.googleClientID();
            if (!clientID)
                return std::nullopt;
            const std::optional<QUrl> standIn = config.googleOAuthBaseURL();
            return OAuthProviderConfig::google(*clientID, config.googleClientSecret(),
                                               standIn ? GoogleOAuthEndpoints::at(*standIn)
                                                       : GoogleOAuthEndpoints::production());
        });
}

KeychainStore &AppDelegate::keychainStore()
{
    if (!m_keychainStore)
        m_keychainStore = std::make_unique<KeychainStore>(*m_services.keychain);
    return *m_keychainStore;
}

Connectivity &AppDelegate::connectivity()
{
    if (!m_connectivity)
        m_connectivity = std::make_unique<Connectivity>(*m_services.networkPathMonitor);
    return *m_connectivity;
}

void AppDelegate::applyGoogleSignInEndpoints()
{
    const std::optional<QUrl> standIn = AppConfig(defaults()).googleOAuthBaseURL();
    m_auth->googleEndpoints = standIn ? GoogleOAuthEndpoints::at(*standIn) : GoogleOAuthEndpoints::production();
}

bool AppDelegate::isSignedIn() const
{
    return m_auth->state().isSignedIn();
}

bool AppDelegate::requireAuthenticatedUser()
{
    if (!isSignedIn()) {
        // The notch's own sign-in stays open; whatever else it shows goes.
        if (!m_onboarding->showsGoogleSignIn())
            m_viewModel->close();
        if (m_didRestoreAuthentication && !m_productOnboarding->isPresented())
            requireSignIn();
        return false;
    }
    if (!m_didRestoreAuthentication || !m_productOnboarding->requiresCompletion())
        return true;
    if (m_productOnboarding->isPresented()) {
        switch (m_productOnboarding->stage()) {
        case ProductOnboardingStage::assistantDemo:
        case ProductOnboardingStage::pointAndAsk:
        case ProductOnboardingStage::appConnections:
        case ProductOnboardingStage::brackwelPractice:
        case ProductOnboardingStage::selectionRewrite:
            return true;
        default:
            break;
        }
        // The pending onboarding comes first.
        if (m_productOnboarding->onRequestPresentation)
            m_productOnboarding->onRequestPresentation();
    } else {
        m_productOnboarding->prepareForLaunch(true);
    }
    return false;
}

void AppDelegate::accountStateChanged(const AuthStore::State &state)
{
    m_productOnboarding->authDidChange(state.isSignedIn());
    applyNotchEnabled(defaults().boolValue(DefaultsKey::notchEnabled));
    applyHotkeySetting();
    applySystemHUDSetting();
    applyClickToOpenSetting();
    if (!state.isSignedIn()) {
        // Until the launch task has restored the session, a signed-out state
        // is only the state before the restore.
        if (m_didRestoreAuthentication) {
            m_conversation->managed()->reset();
            lockForAuthentication();
        }
        return;
    }
    m_productOnboarding->refreshAccess();
    [[maybe_unused]] auto synchronizing = synchronizeAfterSignIn();
    if (m_productOnboarding->isPresented())
        presentProductOnboarding();
}

QCoro::Task<void> AppDelegate::synchronizeAfterSignIn()
{
    const QPointer<AppDelegate> self(this);
    co_await synchronizeProfileName(std::nullopt, std::nullopt);
    if (!self)
        co_return;
    co_await m_conversation->managed()->refresh();
    if (!self)
        co_return;
    applySystemHUDSetting();
}

void AppDelegate::lockForAuthentication()
{
    m_voicePressedAt.reset();
    m_voicePressedEventTime.reset();
    m_replyVoiceKeys.clear();
    m_replyVoiceOwner.reset();
    proactive().dismiss(false);
    m_ducker->restore();
    m_hotkey->stop();
    m_systemHUD->stop();
    m_topEdgeClicker->stop();
    m_brackwel->cancel(true);
    if (m_conversation->isMicBusy())
        m_conversation->rejectListening();
    m_conversation->cancel();
    m_mcp->stopAll();
    // The notch's own sign-in stays open (a sign-in that runs passes here too).
    if (!m_onboarding->showsGoogleSignIn())
        m_viewModel->close();
    if (m_settingsWindow)
        m_settingsWindow->hide();
    if (!m_productOnboarding->isPresented())
        requireSignIn();
    qCInfo(lcAppDelegate) << "locked for sign-in";
}

void AppDelegate::requireSignIn()
{
    if (m_window && !m_productOnboarding->requiresCompletion() && defaults().boolValue(DefaultsKey::notchEnabled)) {
        showGoogleSignIn();
        return;
    }
    m_productOnboarding->requireAuthentication();
}

void AppDelegate::showGoogleSignIn()
{
    if (!m_window)
        return;
    if (!m_onboarding->showsGoogleSignIn()) {
        m_onboarding->showGoogleSignIn();
        if (!m_onboarding->showsGoogleSignIn())
            return;
        // Once signed in the sign-in ends, and the notch folds away.
        auto ending = std::make_shared<QMetaObject::Connection>();
        const QPointer<AppDelegate> self(this);
        *ending = connect(m_onboarding.get(), &PermissionsOnboarding::isActiveChanged, this, [self, ending] {
            if (!self || self->m_onboarding->isActive())
                return;
            disconnect(*ending);
            qCInfo(lcAppDelegate) << "Google sign-in in the notch ended";
            QMetaObject::invokeMethod(self, [self] {
                if (self)
                    self->m_viewModel->close();
            }, Qt::QueuedConnection);
        });
        qCInfo(lcAppDelegate) << "Google sign-in shown in the notch";
    }
    m_window->orderFrontRegardless();
    overlaySpace().add(*m_window);
    m_viewModel->open(false);
}

QCoro::Task<void> AppDelegate::synchronizeProfileName(std::optional<QString> preferredFirstName,
                                                      std::optional<QString> preferredLastName)
{
    const QPointer<AppDelegate> self(this);
    if (!isSignedIn())
        co_return;
    [[maybe_unused]] auto preferences = m_auth->synchronizePreferences();

    const QString firstName =
        (preferredFirstName ? *preferredFirstName : defaults().stringValue(onboardingFirstName).value_or(QString()))
            .trimmed();
    const QString lastName =
        (preferredLastName ? *preferredLastName : defaults().stringValue(onboardingLastName).value_or(QString()))
            .trimmed();
    const auto fetched = co_await m_auth->profileRequest(AuthStore::ProfileMethod::get, std::nullopt, std::nullopt);
    if (!self)
        co_return;
    const std::optional<BackendProfile> profile = fetched ? std::optional(*fetched) : std::nullopt;

    if (!firstName.isEmpty()) {
        // The profile's names as the backend has them, untrimmed.
        if (profile && profile->firstName == firstName && profile->lastName.value_or(QString()) == lastName)
            co_return;
        [[maybe_unused]] const auto updated = co_await m_auth->updateProfileName(firstName, lastName);
        co_return;
    }
    if (profile && profile->firstName && !profile->firstName->trimmed().isEmpty()) {
        defaults().setString(onboardingFirstName, profile->firstName->trimmed());
        defaults().setString(onboardingLastName, profile->lastName.value_or(QString()).trimmed());
    }
}

void AppDelegate::reportSetupStatus()
{
    const ProductOnboarding::AccessStates &access = m_productOnboarding->access();
    SetupStatusReporter::AccessStates states;
    for (auto it = access.cbegin(); it != access.cend(); ++it)
        states.insert(it.key(), it.value());
    m_setupStatusReporter->report(*m_auth, defaults().boolValue(onboardingCompleted), states);
}

} // namespace Tessaline
