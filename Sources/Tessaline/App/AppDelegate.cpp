#include "Tessaline/App/AppDelegate.h"

#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Platform/Linux/DesktopPrivacyPanes.h"
#include "Platform/Linux/IcsCalendarStore.h"
#include "Platform/SpeechRecognizer.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Speech/DictationRecording.h"
#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/SpeechEngines.h"
#include "Tessaline/Speech/TdtRuntime.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"
#include "Tessaline/Features/Memory/MemoryStore.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/Selection/SelectionAssistController.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"
#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Backend/SetupStatusReporter.h"
#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include "Tessaline/App/MenuBarExtra.h"
#include "Drawing/ReduceMotion.h"
#include "Tessaline/Notch/NotchGeometry.h"
#include "Tessaline/Notch/NotchHardware.h"
#include "Tessaline/Notch/NotchWindow.h"
#include "Tessaline/Notch/OutsideClickMonitor.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Notch/TopEdgeClickMonitor.h"

#include <QDir>
#include <QMenu>
#include <QPointer>

TESSALINE_LOGGING_CATEGORY(lcAppDelegate, "AppDelegate")

namespace Tessaline {

namespace {
const QString launchAtLoginDefaultApplied = QStringLiteral("Tessaline.launchAtLogin.defaultApplied");
const QString onboardingCompleted = QStringLiteral("Tessaline.onboardingCompleted");
// The name the onboarding asked for.
const QString onboardingFirstName = QStringLiteral("Tessaline.onboardingFirstName");
const QString onboardingLastName = QStringLiteral("Tessaline.onboardingLastName");
const QString currentIdentifier = QStringLiteral("com.marrowfinches.tessaline");
// An outside click this soon after the notch opened is the tail of the
// gesture that opened it.
constexpr Duration outsideClickGuard = seconds(0.35);

// The onboarding lets the user use the notch unless it is shown at a stage
// that does not ask the user to.
bool onboardingInvitesToNotch(bool presented, ProductOnboardingStage stage)
{
    if (!presented)
        return true;
    switch (stage) {
    case ProductOnboardingStage::assistantDemo:
    case ProductOnboardingStage::pointAndAsk:
    case ProductOnboardingStage::appConnections:
    case ProductOnboardingStage::brackwelPractice:
    case ProductOnboardingStage::selectionRewrite:
        return true;
    default:
        return false;
    }
}

// Where the desktop offers no speech recognition.
class NoSpeechRecognition final : public Platform::SpeechRecognition
{
public:
    [[nodiscard]] QList<QLocale> supportedLocales() const override { return {}; }
    [[nodiscard]] std::shared_ptr<Platform::SpeechRecognizer> recognizer(const QLocale &) override { return nullptr; }
};
} // namespace

AppDelegate::AppDelegate(AppServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_launchAtLogin(*m_services.loginItems)
{
    const QPointer<AppDelegate> self(this);
    auto call = [self](void (AppDelegate::*method)()) {
        return [self, method] {
            if (self)
                (self.data()->*method)();
        };
    };
    m_menuBar = std::make_unique<MenuBarExtra>(MenuBarExtra::Actions{
        .openSettings = call(&AppDelegate::openSettings),
        .showProductTour = call(&AppDelegate::showProductTour),
        .checkForUpdates = call(&AppDelegate::checkForUpdates),
        .toggleNotch = call(&AppDelegate::toggleNotch),
        .relaunch = call(&AppDelegate::relaunch),
        .requestQuit = call(&AppDelegate::requestQuit),
    });

    m_http = std::make_unique<HttpSession>(clock());
    m_analytics = std::make_unique<ProductAnalytics>(
        defaults(), clock(),
        ProductAnalytics::Services{
            .systemEvents = m_services.systemEvents.get(),
            .http = m_http.get(),
            .backend = ProductAnalytics::backendRequests(AppConfig(defaults(), m_services.environment)),
            .environment = m_services.environment,
            .storageDirectory = {},
        });
    // The long-lived objects, in their fixed order.
    m_viewModel = std::make_unique<NotchViewModel>(defaults(), clock(), *m_analytics, *m_services.haptics);
    m_focusTimer = std::make_unique<FocusTimerManager>(clock());
    m_memory = std::make_unique<MemoryStore>();
    auto calendarStore =
        std::make_shared<Platform::IcsCalendarStore>(Platform::IcsCalendarStore::defaultFolder(), defaults(), clock());
    calendarStore->askForAccess = [self = QPointer<AppDelegate>(this), folder = calendarStore->folder()] {
        return askForCalendarAccess(self, folder);
    };
    m_privacyAccess = std::make_unique<Platform::DesktopPrivacyAccess>(defaults(), calendarStore);
    m_privacyAccess->askConsent = [self = QPointer<AppDelegate>(this)](Platform::PrivacyAccess::Kind kind) {
        return askForPrivacyConsent(self, kind);
    };
    m_privacyPanes = std::make_unique<Platform::DesktopPrivacyPanes>(*m_privacyAccess);
    m_calendar = std::make_unique<CalendarService>(std::move(calendarStore));
    // The speech engines, shared by every speech service made below.
    m_streamingRecognizer = std::make_unique<ParakeetRuntime>(speechModels(), accurateRecognizer(),
                                                              m_services.speech.locale,
                                                              m_services.speech.streamingLoader);
    m_localDictationSetup = std::make_unique<LocalDictationSetup>(*m_streamingRecognizer);
    if (!m_services.speech.recognition)
        m_services.speech.recognition = std::make_shared<NoSpeechRecognition>();
    m_speechEngines = std::make_unique<SpeechEngines>(SpeechEngines{
        .clock = clock(),
        .streaming = *m_streamingRecognizer,
        .accurate = accurateRecognizer(),
        .models = speechModels(),
        .microphone = m_services.speech.microphone,
        .recognition = *m_services.speech.recognition,
        .privacy = *m_privacyAccess,
        .locale = m_services.speech.locale,
        .localDictation =
            {
                .isReady = [self] { return self && self->m_localDictationSetup->isReady(); },
                .prepare =
                    [self] {
                        if (self)
                            self->m_localDictationSetup->prepare();
                    },
                .message = [self] { return self ? self->m_localDictationSetup->message() : QString(); },
            },
        .contextualStrings =
            [self] { return self ? DictationVocabulary::contextualStrings(self->defaults()) : QStringList(); },
    });
    // The conversation's turns and reports go out under the account session.
    m_auth = std::make_unique<AuthStore>(keychainStore(), *m_http, AppConfig(defaults()), defaults(), *m_analytics);
    m_conversation = std::make_unique<ConversationViewModel>(
        *m_focusTimer, *m_memory, *m_calendar,
        ConversationViewModel::Services{clock(), defaults(), *m_analytics, *m_auth, *m_http, connectivity(),
                                        *ReduceMotion::shared(), *m_speechEngines});
    m_music = std::make_unique<MusicManager>(defaults());
    m_proactiveSpeech = std::make_unique<SpeechService>(*m_speechEngines);
    m_brackwel = std::make_unique<BrackwelDictationViewModel>(*m_speechEngines);
    m_permissionHelper = std::make_unique<PermissionSetupHelper>(PermissionSetupHelper::Services{
        clock(), *m_privacyAccess, *m_privacyPanes, *m_services.windows, *m_services.displays});
    m_onboarding = std::make_unique<PermissionsOnboarding>();
    m_productOnboarding = std::make_unique<ProductOnboarding>(ProductOnboarding::Services{
        clock(), *m_analytics, *m_privacyAccess, *m_privacyPanes, m_permissionHelper.get()});
    m_narration = std::make_unique<OnboardingNarrationPlayer>(clock());
    m_systemHUD = std::make_unique<SystemHUDMonitor>();
    m_topEdgeClicker = std::make_unique<TopEdgeClickMonitor>(*m_services.input);
    m_outsideClicker = std::make_unique<OutsideClickMonitor>(*m_services.input);
    m_selectionAssist = std::make_unique<SelectionAssistController>();
    m_rewriteVoice = std::make_unique<SpeechService>(*m_speechEngines);
    m_setupStatusReporter = std::make_unique<SetupStatusReporter>(*m_http, defaults());
}

AppDelegate::~AppDelegate()
{
    // The panel observes the objects below; it goes first.
    m_window.reset();
    // The conversation holds the account session and the HTTP session, which
    // are declared after it.
    m_conversation.reset();
    // The speech services run on the engines, which are declared after them.
    m_proactive.reset();
    m_proactiveSpeech.reset();
    m_brackwel.reset();
    m_rewriteVoice.reset();
}

ProactiveCoordinator &AppDelegate::proactive()
{
    if (!m_proactive)
        m_proactive = std::make_unique<ProactiveCoordinator>(m_proactiveSpeech.get());
    return *m_proactive;
}

Notetaker &AppDelegate::notetaker()
{
    if (!m_notetaker)
        m_notetaker = std::make_unique<Notetaker>(clock());
    return *m_notetaker;
}

LocalSpeechModels &AppDelegate::speechModels()
{
    if (!m_speechModels)
        m_speechModels = std::make_unique<LocalSpeechModels>(*m_http, defaults(), m_services.speech.modelLocations,
                                                             m_services.environment);
    return *m_speechModels;
}

TdtRuntime &AppDelegate::accurateRecognizer()
{
    if (!m_accurateRecognizer)
        m_accurateRecognizer = std::make_unique<TdtRuntime>(
            speechModels(), m_services.speech.accurateLoader ? m_services.speech.accurateLoader
                                                             : TdtRuntime::accurateLoader());
    return *m_accurateRecognizer;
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

void AppDelegate::applicationDidFinishLaunching()
{
    // An accessory application: Tessaline never has a taskbar entry or a
    // main window on Linux either, so there is nothing to switch here.

    // The hardware gate: on a machine without a notch nothing further runs.
    if (!verifyHardware())
        return;

    // Dictation recordings that a crash left behind.
    DictationRecording::removeLeftovers();

    // Launch at login, once, on the first run of a fresh installation. The
    // test looks at stored values only: defaults are not registered yet.
    if (!defaults().boolValue(launchAtLoginDefaultApplied)) {
        defaults().setBool(launchAtLoginDefaultApplied, true);
        if (!defaults().contains(onboardingCompleted))
            m_launchAtLogin.setEnabled(true);
    }

    connect(m_services.displays.get(), &Platform::DisplayProbe::displaysChanged, this,
            &AppDelegate::screenParametersChanged);

    BundleIdentifierMigration::migratePreferences(defaults(), m_services.bundleIdentifier,
                                                  BundleIdentifierMigration::formerIdentifier, currentIdentifier);
    DefaultsKey::registerDefaults(defaults());
    m_analytics->start();

    configureNotchNeighbours();
    setupWindow();
    applyNotchEnabled(defaults().boolValue(DefaultsKey::notchEnabled));

    const QPointer<AppDelegate> self(this);
    m_topEdgeClicker->onTopEdgeClick = [self] {
        if (self)
            self->topEdgeClicked();
    };
    m_topEdgeClicker->shouldHandle = [self](QPointF location) { return self && self->acceptsTopEdgeClick(location); };
    applyClickToOpenSetting();
    m_outsideClicker->shouldIgnore = [self](QPointF location) { return !self || self->ignoresOutsideClick(location); };
    m_outsideClicker->onClickOutside = [self] {
        if (self)
            self->clickedOutside();
    };
    m_outsideClicker->start();

    connect(&defaults(), &Preferences::changed, this, &AppDelegate::preferencesChanged);
    connect(m_viewModel.get(), &NotchViewModel::stanceChanged, this, &AppDelegate::stanceChanged,
            Qt::QueuedConnection);
    // Like every subscription to the stance, the handler sees the current one first.
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->stanceChanged(self->m_viewModel->stance());
    }, Qt::QueuedConnection);

    [[maybe_unused]] auto launchTask = restoreAuthenticationAtLaunch();

    // Each account state is handled from the event loop with the value it
    // had when it changed; the current one comes first.
    const auto deliver = [self](const AuthStore::State &state) {
        QMetaObject::invokeMethod(self, [self, state] {
            if (self)
                self->accountStateChanged(state);
        }, Qt::QueuedConnection);
    };
    connect(m_auth.get(), &AuthStore::stateChanged, this, [self, deliver] {
        if (self)
            deliver(self->m_auth->state());
    });
    deliver(m_auth->state());

    qCInfo(lcAppDelegate) << "launched";
}

void AppDelegate::applicationWillTerminate()
{
    m_analytics->stop();
    qCInfo(lcAppDelegate) << "terminating";
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    Q_UNUSED(hasVisibleWindows);
    qCInfo(lcAppDelegate) << "reopen";
    // Until the launch task has restored the account session there is
    // nothing to bring forward.
    if (!m_didRestoreAuthentication)
        return true;
    openSettings();
    return false;
}

void AppDelegate::openSettings()
{
    qCInfo(lcAppDelegate) << "settings requested";
}

void AppDelegate::showProductTour()
{
    qCInfo(lcAppDelegate) << "product tour requested";
}

void AppDelegate::checkForUpdates()
{
    qCInfo(lcAppDelegate) << "update check requested";
}

void AppDelegate::toggleNotch()
{
    if (!requireAuthenticatedUser())
        return;
    if (!defaults().boolValue(DefaultsKey::notchEnabled))
        return;
    if (m_viewModel->stance() == NotchViewModel::Stance::open)
        m_viewModel->close();
    else
        m_viewModel->open(false);
}

void AppDelegate::relaunch()
{
    // Outside an application bundle the program file itself is started again.
    if (m_services.executablePath.isEmpty()) {
        terminate();
        return;
    }
    if (m_services.releaseSingleInstance)
        m_services.releaseSingleInstance();
    if (!m_services.startDetached || !m_services.startDetached(m_services.executablePath, {}))
        qCWarning(lcAppDelegate) << "the new instance could not be started";
    terminate();
}

bool AppDelegate::canPresentQuitFeedback() const
{
    // A parting note is asked for once, and only where the notch can show it.
    if (m_viewModel->quitFeedback()->isPresented())
        return false;
    if (!m_window || !m_window->isVisible() || !m_window->canShowQuitFeedback())
        return false;
    if (!defaults().boolValue(DefaultsKey::notchEnabled))
        return false;
    if (!isSignedIn())
        return false;
    if (m_brackwel->isActive())
        return false;
    if (m_onboarding->isActive())
        return false;
    return !m_viewModel->onboardingNarrationActive();
}

void AppDelegate::requestQuit()
{
    if (!canPresentQuitFeedback()) {
        terminate();
        return;
    }
    // The card takes the notch: a proactive card and the selection bar make
    // way for it, without the notch closing between them.
    proactive().dismiss(false);
    if (m_selectionAssist->phase() != SelectionAssistPhase::hidden)
        m_selectionAssist->hide(false);
    m_viewModel->quitFeedback()->present();
    m_viewModel->open(true);
    m_window->makeKeyAndOrderFront();
}

void AppDelegate::terminate()
{
    if (m_terminating)
        return;
    m_terminating = true;
    applicationWillTerminate();
    if (m_services.terminate)
        m_services.terminate(0);
}

bool AppDelegate::isSignedIn() const
{
    return m_auth->state().isSignedIn();
}

bool AppDelegate::requireAuthenticatedUser()
{
    if (isSignedIn())
        return true;
    m_viewModel->close();
    return false;
}

// The account session.

QCoro::Task<void> AppDelegate::restoreAuthenticationAtLaunch()
{
    const QPointer<AppDelegate> self(this);
    co_await m_auth->restore();
    if (!self)
        co_return;
    co_await synchronizeProfileName(std::nullopt, std::nullopt);
    if (!self)
        co_return;
    m_didRestoreAuthentication = true;
    applyNotchEnabled(defaults().boolValue(DefaultsKey::notchEnabled));
    applyClickToOpenSetting();
    if (!isSignedIn())
        lockForAuthentication();
    qCInfo(lcAppDelegate) << "account session restored:" << (isSignedIn() ? "signed in" : "signed out");
}

void AppDelegate::accountStateChanged(const AuthStore::State &state)
{
    applyNotchEnabled(defaults().boolValue(DefaultsKey::notchEnabled));
    applyClickToOpenSetting();
    if (!state.isSignedIn()) {
        // Until the launch task has restored the session, a signed-out state
        // is only the state before the restore.
        if (m_didRestoreAuthentication)
            lockForAuthentication();
        return;
    }
    [[maybe_unused]] auto synchronizing = synchronizeProfileName(std::nullopt, std::nullopt);
}

void AppDelegate::lockForAuthentication()
{
    m_topEdgeClicker->stop();
    m_viewModel->close();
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

bool AppDelegate::notchInteractionAllowed() const
{
    return onboardingInvitesToNotch(m_productOnboarding->isPresented(), m_productOnboarding->stage());
}

void AppDelegate::onboardingPresentationChanged(bool presented, ProductOnboardingStage stage)
{
    const bool allowed = onboardingInvitesToNotch(presented, stage);
    if (m_window) {
        m_window->setNotchInteractionEnabled(allowed);
        m_window->refreshMousePassThrough();
    }
    // Every stage change closes a notch that nothing holds open (a stage
    // that keeps the user from the notch among them); only the
    // app-connections stage keeps the app catalogue in it.
    const bool showsAppCatalog = presented && stage == ProductOnboardingStage::appConnections;
    if (!showsAppCatalog) {
        m_viewModel->setOnboardingAppCatalogActive(false);
        m_viewModel->close();
        // Takes the onboarding's catalogue out of the conversation, if it is
        // there, and starts afresh.
        conversation().setOnboardingAppCatalogVisible(false);
    }
    const bool welcomeGlow = presented && stage == ProductOnboardingStage::welcome
                             && m_productOnboarding->preset() == ProductOnboardingPreset::presetTwo;
    if (m_viewModel->onboardingWelcomeGlowActive() != welcomeGlow)
        m_viewModel->setOnboardingWelcomeGlowActive(welcomeGlow);
    if (!presented)
        return;
    if (showsAppCatalog) {
        m_viewModel->setOnboardingAppCatalogActive(true);
        m_viewModel->open(true);
        conversation().setOnboardingAppCatalogVisible(true);
    }
}

// Calendar consent.

QString AppDelegate::calendarAccessInformativeText(const QString &folder)
{
    QString shown = QDir::cleanPath(folder);
    const QString home = QDir::homePath();
    if (shown == home || shown.startsWith(home + QLatin1Char('/')))
        shown = QLatin1Char('~') + shown.mid(home.size());
    return QStringLiteral("Tessaline reads your events and adds the ones you save to the calendar files in %1.").arg(shown);
}

QCoro::Task<bool> AppDelegate::askForCalendarAccess(QPointer<AppDelegate> self, QString folder)
{
    // Tessaline's own consent stands where the system would ask: the user's
    // answer is remembered by the calendar store.
    if (!self || !self->m_services.runModalAlert)
        co_return false;
    const int choice = self->m_services.runModalAlert(
        {ModalAlert::Style::informational, calendarAccessMessage,
         calendarAccessInformativeText(folder),
         {calendarAccessAllow, calendarAccessDeny}});
    co_return choice == 0;
}

// Microphone and speech consent, asked like the calendars'.

Platform::PrivacyAccess &AppDelegate::privacyAccess() const
{
    return *m_privacyAccess;
}

Platform::PrivacyPanes &AppDelegate::privacyPanes() const
{
    return *m_privacyPanes;
}

QCoro::Task<bool> AppDelegate::askForPrivacyConsent(QPointer<AppDelegate> self, Platform::PrivacyAccess::Kind kind)
{
    if (!self || !self->m_services.runModalAlert)
        co_return false;
    const QString message = kind == Platform::PrivacyAccess::Kind::speech ? speechAccessMessage : microphoneAccessMessage;
    const int choice = self->m_services.runModalAlert(
        {ModalAlert::Style::informational, message, QString(), {calendarAccessAllow, calendarAccessDeny}});
    co_return choice == 0;
}

// The hardware gate and the notch screen.

bool AppDelegate::verifyHardware()
{
    if (NotchHardware::support(*m_services.displays, defaults()) == NotchHardware::Support::supported)
        return true;
    qCWarning(lcAppDelegate) << "no notched display: Tessaline cannot run here";
    // The alert is an ordinary top-level dialog: on Linux there is no
    // activation policy to switch for it to come to the front.
    if (m_services.runModalAlert)
        m_services.runModalAlert({ModalAlert::Style::warning, NotchHardware::refusalMessage,
                                  NotchHardware::refusalInformativeText, {NotchHardware::refusalButton}});
    terminate();
    return false;
}

std::optional<Platform::DisplayInfo> AppDelegate::notchScreen() const
{
    return NotchHardware::notchScreen(m_services.displays->displays());
}

void AppDelegate::screenParametersChanged()
{
    if (m_terminating)
        return;
    // A screen change passes through moments without any screen at all; the
    // probe reports again once the screens are back, so that is no reason to
    // refuse the machine.
    if (m_services.displays->displays().empty())
        return;
    if (!verifyHardware())
        return;

    // Dictation recordings that a crash left behind.
    DictationRecording::removeLeftovers();
    if (!m_window)
        return;
    if (const auto screen = notchScreen())
        attach(*m_window, *screen);
}

// What the notch observes: the proactive coordinator opens and closes the
// notch for its cards and knows the notetaker; the selection bar's spoken
// rewrites glow with the rewrite voice's levels.
void AppDelegate::configureNotchNeighbours()
{
    const QPointer<AppDelegate> self(this);
    ProactiveCoordinator &cards = proactive();
    cards.setNotetaker(&notetaker());
    cards.open = [self] {
        if (self)
            self->m_viewModel->open(true);
    };
    cards.close = [self] {
        if (self)
            self->m_viewModel->close();
    };
    // The conversation closes the notch after an answer, collapses it while a
    // compact-voice answer is prepared, and opens it again to show it.
    const auto closeNotch = [self] {
        if (self)
            self->m_viewModel->close();
    };
    m_conversation->onRequestAutoClose = closeNotch;
    m_conversation->onRequestCollapse = closeNotch;
    m_conversation->onEmptyVoiceTurn = closeNotch;
    m_conversation->onRequestReopen = [self] {
        if (self)
            self->m_viewModel->open(true);
    };
    m_selectionAssist->setVoiceLevels(m_rewriteVoice->inputLevels());
    m_selectionAssist->close = [self] {
        if (self)
            self->m_viewModel->close();
    };
}

// The panel.

OverlaySpace &AppDelegate::overlaySpace()
{
    if (!m_overlaySpace)
        m_overlaySpace.emplace(*m_services.windows);
    return *m_overlaySpace;
}

void AppDelegate::setupWindow()
{
    const auto screen = notchScreen();
    if (!screen)
        return; // the application runs without a panel
    const QPointer<AppDelegate> self(this);
    const NotchEnvironment environment{
        .conversation = m_conversation.get(),
        .music = m_music.get(),
        .onboarding = m_onboarding.get(),
        .brackwel = m_brackwel.get(),
        .hud = m_systemHUD.get(),
        .proactive = &proactive(),
        .selectionAssist = m_selectionAssist.get(),
        .notetaker = &notetaker(),
        .narrationLevels = m_narration->levels(),
    };
    m_window = std::make_unique<NotchWindow>(
        *m_viewModel, environment,
        NotchContentModel::Collaborators{clock(), defaults(), *m_analytics, *m_services.windows}, [self] {
            if (!self)
                return;
            self->m_viewModel->close();
            self->openSettings();
        });
    m_window->allowsKey = [self] { return !self || self->panelMayBecomeKey(); };
    m_viewModel->quitFeedback()->onCancel = [self] {
        if (self)
            self->m_viewModel->close();
    };
    // Where the desktop has no tray, the closed notch carries the menu.
    m_window->onSecondaryClick = [self](QPoint at) {
        if (!self || self->m_menuBar->isInTray())
            return false;
        self->m_menuBar->menu()->popup(at);
        return true;
    };
    // The onboarding's presentation and stage, as a pair, from the event
    // loop with the values they had; the current pair comes first.
    const auto deliverOnboarding = [self] {
        if (!self)
            return;
        const bool presented = self->m_productOnboarding->isPresented();
        const ProductOnboardingStage stage = self->m_productOnboarding->stage();
        QMetaObject::invokeMethod(self, [self, presented, stage] {
            if (self)
                self->onboardingPresentationChanged(presented, stage);
        }, Qt::QueuedConnection);
    };
    connect(m_productOnboarding.get(), &ProductOnboarding::isPresentedChanged, this, deliverOnboarding);
    connect(m_productOnboarding.get(), &ProductOnboarding::stageChanged, this, deliverOnboarding);
    deliverOnboarding();
    attach(*m_window, *screen);
    m_window->orderFrontRegardless();
    overlaySpace().add(*m_window);
    connect(m_services.systemEvents.get(), &Platform::SystemEvents::willSleep, this, &AppDelegate::systemWentToSleep);
}

void AppDelegate::attach(NotchWindow &window, const Platform::DisplayInfo &screen)
{
    m_viewModel->setClosedSize(NotchMetrics::closedSize(NotchMetrics::display(screen)));
    window.placeOn(screen.geometry, screen.name);
}

void AppDelegate::applyNotchEnabled(bool enabled)
{
    if (!m_window)
        return;
    if (enabled && isSignedIn()) {
        m_window->orderFrontRegardless();
        overlaySpace().add(*m_window);
        return;
    }
    m_brackwel->cancel(true);
    m_viewModel->close();
    overlaySpace().remove(*m_window);
    m_window->orderOut();
}

void AppDelegate::systemWentToSleep()
{
    m_conversation->resetForSleep();
    m_viewModel->close();
}

// Preferences and the stance.

void AppDelegate::preferencesChanged()
{
    // Whatever changed: each of these is safe to repeat.
    applyNotchEnabled(defaults().boolValue(DefaultsKey::notchEnabled));
    applyClickToOpenSetting();
}

bool AppDelegate::panelMayBecomeKey() const
{
    // The card's note is typed into the panel.
    if (m_viewModel->quitFeedback()->isPresented())
        return true;
    // The selection bar and a result that can replace the selection act on
    // the other application's selection, which keeps the keyboard.
    if (m_selectionAssist->phase() != SelectionAssistPhase::hidden)
        return false;
    return !(m_proactive && m_proactive->canReplaceResult());
}

void AppDelegate::stanceChanged(NotchViewModel::Stance stance)
{
    if (!m_window)
        return;
    if (stance != NotchViewModel::Stance::open) {
        // The keyboard goes back where it was before the notch took it.
        m_window->resignKey();
        return;
    }
    const bool onboardingHolds = m_viewModel->onboardingNarrationActive() || m_viewModel->onboardingAppCatalogActive();
    if (!onboardingHolds && !requireAuthenticatedUser())
        return;
    // An onboarding moment leaves the keyboard with the application below.
    if (onboardingHolds)
        m_window->orderFrontRegardless();
    else
        m_window->makeKeyAndOrderFront();
}

// Click-to-open and the outside click.

void AppDelegate::applyClickToOpenSetting()
{
    if (defaults().boolValue(DefaultsKey::notchEnabled) && isSignedIn()
        && defaults().boolValue(DefaultsKey::clickToOpen))
        m_topEdgeClicker->start();
    else
        m_topEdgeClicker->stop();
}

bool AppDelegate::acceptsTopEdgeClick(QPointF location) const
{
    if (!notchInteractionAllowed())
        return false;
    if (!defaults().boolValue(DefaultsKey::clickToOpen))
        return false;
    const auto screen = notchScreen();
    if (!screen)
        return false;
    const qreal halfWidth =
        NotchGeometry::topEdgeHalfWidth(m_viewModel->visibleClosedWidth(), m_viewModel->closedSize().width());
    return NotchGeometry::isTopEdgeClick(location, QRectF(screen->geometry), halfWidth);
}

void AppDelegate::topEdgeClicked()
{
    if (!notchInteractionAllowed() || !requireAuthenticatedUser())
        return;
    if (m_viewModel->stance() == NotchViewModel::Stance::open || m_onboarding->isActive() || m_brackwel->isActive()
        || m_systemHUD->reading())
        return;
    m_conversation->setLastInteractionAt(clock().wallNow());
    m_analytics->setLastInteraction(m_analytics->now());
    m_viewModel->open(false);
}

bool AppDelegate::ignoresOutsideClick(QPointF location) const
{
    std::optional<QRectF> panel;
    if (m_window)
        panel = QRectF(m_window->geometry());
    std::optional<QRectF> screenFrame;
    if (const auto screen = notchScreen())
        screenFrame = QRectF(screen->geometry);
    const qreal halfWidth =
        NotchGeometry::topEdgeHalfWidth(m_viewModel->visibleClosedWidth(), m_viewModel->closedSize().width());
    return NotchGeometry::isByTheNotch(location, panel, m_viewModel->drawnSize(), screenFrame, halfWidth);
}

void AppDelegate::clickedOutside()
{
    if (m_viewModel->stance() != NotchViewModel::Stance::open)
        return;
    if (m_selectionAssist->phase() != SelectionAssistPhase::hidden)
        return;
    // A card that counts down ends itself: the click only lets its
    // countdown run on.
    if (m_proactive && m_proactive->countdownOwnsDismissal()) {
        m_proactive->setHovered(false);
        m_proactive->setFocused(false);
        return;
    }
    if (const auto openedAt = m_viewModel->openedAt(); openedAt && clock().continuousNow() - *openedAt < outsideClickGuard)
        return;
    if (m_viewModel->onboardingNarrationActive() || m_conversation->isStreaming() || m_conversation->isMicBusy()
        || m_brackwel->isActive() || m_onboarding->isActive() || m_systemHUD->reading())
        return;
    m_viewModel->close();
}

} // namespace Tessaline
