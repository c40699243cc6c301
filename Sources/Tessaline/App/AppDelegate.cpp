#include "Tessaline/App/AppDelegate.h"

#include "Tessaline/App/Assemblies.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Tessaline/App/OwnKeystrokes.h"

#include "Platform/SyntheticKeys.h"
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Platform/Linux/DesktopPrivacyPanes.h"
#include "Platform/Linux/DesktopWorkspace.h"
#include "Platform/Linux/EdsCalendarStore.h"
#include "Platform/Linux/IcsCalendarStore.h"
#include "Platform/Linux/OpenMeteoGeocoder.h"
#include "Platform/Linux/X11ScreenCapture.h"
#include "Platform/SpeechRecognizer.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Diagnostics/DiagnosticsReporter.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Speech/DictationRecording.h"
#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Features/Hotkey/HotkeyChimePlayback.h"
#include "Tessaline/Speech/SpeechEngines.h"
#include "Tessaline/Speech/TdtRuntime.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelAgent.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/BrackwelDictation/CaretLocator.h"
#include "Tessaline/Features/BrackwelDictation/CaretPillController.h"
#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"
#include "Tessaline/Features/BrackwelDictation/LocalCleanupRuntime.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Notes/AppleNotesService.h"
#include "Tessaline/Features/Files/FileIndex.h"
#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"
#include "Tessaline/Features/Hotkey/GlobalHotkeyMonitor.h"
#include "Tessaline/Features/ImageGeneration/GeminiImageProvider.h"
#include "Tessaline/Features/MCP/MCPManager.h"
#include "Tessaline/Features/Memory/MemoryStore.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/Media/VolumeDucker.h"
#include "Tessaline/Features/Notetaker/MeetingScan.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesLink.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"
#include "Tessaline/Features/Onboarding/OnboardingAccount.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Features/Proactive/ProactiveArrivalChime.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/ScreenAwareness/PointerContextCapture.h"
#include "Tessaline/Features/ScreenAwareness/PointerTrail.h"
#include "Tessaline/Features/ScreenAwareness/GuidedTaskController.h"
#include "Tessaline/Features/ScreenAwareness/OverlayWindow.h"
#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"
#include "Tessaline/Features/ScreenAwareness/ScreenGlowController.h"
#include "Tessaline/Features/ScreenAwareness/SpotlightOverlayController.h"
#include "Tessaline/Features/Selection/SelectionAssistController.h"
#include "Tessaline/Features/Selection/SelectionWatcher.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"
#include "Tessaline/Features/Updates/FeedUpdateFramework.h"
#include "Tessaline/Features/Updates/OnboardingUpdater.h"
#include "Tessaline/Features/Updates/UpdateController.h"
#include "Tessaline/Features/Weather/WeatherService.h"
#include "Tessaline/Tools/LocalTools.h"
#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Backend/SetupStatusReporter.h"
#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/MachineInfo.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Integrations/GoogleConnection.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include "Tessaline/App/MenuBarExtra.h"
#include "Drawing/ReduceMotion.h"
#include "Tessaline/Notch/NotchGeometry.h"
#include "Tessaline/Notch/NotchHardware.h"
#include "Tessaline/Notch/NotchWindow.h"
#include "Tessaline/Notch/OutsideClickMonitor.h"
#include "Tessaline/Settings/Feedback/FeedbackSubmission.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Settings/SettingsChrome.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"
#include "Tessaline/Icons/AppImages.h"
#include <QDesktopServices>
#include "Tessaline/Notch/TopEdgeClickMonitor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaEnum>
#include <QPointer>
#include <QTimer>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

#include <atomic>
#include <ctime>
#include <malloc.h>
#include <unistd.h>

TESSALINE_LOGGING_CATEGORY(lcAppDelegate, "AppDelegate")
// One line per step of the launch sequence, in the order they run.
TESSALINE_LOGGING_CATEGORY(lcLaunch, "Launch")

namespace Tessaline {

using namespace DelegateSupport;

namespace {
const QString launchAtLoginDefaultApplied = QStringLiteral("Tessaline.launchAtLogin.defaultApplied");
const QString currentIdentifier = QStringLiteral("com.marrowfinches.tessaline");

// Milliseconds since this process was started (its exec), on the clock the
// kernel counts start times on; none where /proc does not tell.
std::optional<qint64> millisecondsSinceExec()
{
    static const std::optional<double> startedAt = []() -> std::optional<double> {
        QFile stat(QStringLiteral("/proc/self/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return std::nullopt;
        // The fields after the program's name, which may hold spaces and
        // parentheses; the start time is the 22nd field, the 20th of these.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        bool ok = false;
        const double ticks = fields.value(19).toDouble(&ok);
        const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
        if (!ok || ticksPerSecond <= 0)
            return std::nullopt;
        return ticks / double(ticksPerSecond);
    }();
    timespec now{};
    if (!startedAt || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return std::nullopt;
    return qint64((double(now.tv_sec) + double(now.tv_nsec) / 1e9 - *startedAt) * 1000);
}

void launchStep(const char *step)
{
    qCDebug(lcLaunch).noquote().nospace() << sinceExecStamp() << step;
}

} // namespace

namespace DelegateSupport {

QString sinceExecStamp()
{
    const std::optional<qint64> elapsed = millisecondsSinceExec();
    return elapsed ? QStringLiteral("+%1 ms ").arg(*elapsed) : QString();
}

void releaseFreedMemory()
{
    ::malloc_trim(0);
}

} // namespace DelegateSupport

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
        .openSettings = [self] {
            if (self)
                self->openSettings();
        },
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
    m_mcp = std::make_unique<MCPManager>(defaults(), clock(), m_analytics.get());
    m_diagnostics = std::make_unique<DiagnosticsReporter>(
        defaults(), DiagnosticsReporter::Services{.clock = clock(),
                                                  .http = *m_http,
                                                  .config = AppConfig(defaults(), m_services.environment),
                                                  .bundleIdentifier = m_services.bundleIdentifier,
                                                  .crashFolder = std::nullopt,
                                                  .osVersion = MachineInfo::distribution().description()});
    m_updateFramework = std::make_unique<FeedUpdateFramework>(
        m_services.updateBundle, FeedUpdateFramework::Services{*m_http, clock(), defaults(), {}, {}});

    // The long-lived objects, in their fixed order.
    m_viewModel = std::make_unique<NotchViewModel>(defaults(), clock(), *m_analytics, *m_services.haptics);
    m_focusTimer = std::make_unique<FocusTimerManager>(clock(), m_services.systemSound.get());
    m_memory = std::make_unique<MemoryStore>(MemoryStore::defaultFilePath(), &clock());
    CalendarAssembly::build(*this);
    SpeechAssembly::build(*this);
    AccountAssembly::build(*this);
    ConversationAssembly::build(*this);
    MediaAssembly::build(*this);
    ProactiveAssembly::build(*this);
    m_permissionHelper = std::make_unique<PermissionSetupHelper>(PermissionSetupHelper::Services{
        clock(), *m_privacyAccess, *m_privacyPanes, *m_services.windows, *m_services.displays});
    DictationAssembly::build(*this);
    OnboardingAssembly::build(*this);
    HotkeyAssembly::build(*this);
    SystemHUDAssembly::build(*this);
    NotchAssembly::build(*this);
    SelectionAssembly::build(*this);
    SettingsAssembly::build(*this);
    ScreenAwarenessAssembly::build(*this);
    m_setupStatusReporter = std::make_unique<SetupStatusReporter>(*m_http, defaults());
    m_updates = std::make_unique<UpdateController>(*m_updateFramework, *m_analytics, clock(), false);
}

std::function<QPointF()> AppDelegate::pointer() const
{
    return m_services.pointerPosition ? m_services.pointerPosition
                                      : std::function<QPointF()>([] { return QPointF(QCursor::pos()); });
}

AppDelegate::~AppDelegate()
{
    m_escapeMonitors.remove();
    // The onboarding window's view observes the onboarding and the account;
    // the settings window's controller holds the stores and its speech service.
    delete m_onboardingWindow.data();
    delete m_settingsWindow.data();
    // The panel observes the objects below; it goes first, and the glow
    // with it.
    m_window.reset();
    m_screenGlow->hide();
    // The conversation holds the account session and the HTTP session, which
    // are declared after it.
    m_conversation.reset();
    // The speech services run on the engines, which are declared after them.
    m_proactive.reset();
    m_proactiveSpeech.reset();
    m_brackwel.reset();
    m_rewriteVoice.reset();
    // The guide outlives the delegate: it lets go of what it was given.
    GuidedTaskController::shared().stop();
    GuidedTaskController::shared().configure(nullptr);
    m_guideOverlay.reset();
    m_guideVoice.reset();
    m_settingsSpeech.reset();
}

// The launch sequence.

void AppDelegate::applicationDidFinishLaunching()
{
    const QPointer<AppDelegate> self(this);

    launchStep("stop the MCP servers");
    m_mcp->stopAll();

    // An accessory application: Tessaline never has a taskbar entry or a
    // main window on Linux either, so there is nothing to switch here.

    // The hardware gate: on a machine without a notch nothing further runs.
    launchStep("check the hardware");
    if (!verifyHardware())
        return;

    // Dictation recordings that a crash left behind.
    DictationRecording::removeLeftovers();

    // Launch at login, once, on the first run of a fresh installation. The
    // test looks at stored values only: defaults are not registered yet.
    launchStep("apply the launch-at-login default");
    if (!defaults().boolValue(launchAtLoginDefaultApplied)) {
        defaults().setBool(launchAtLoginDefaultApplied, true);
        if (!defaults().contains(onboardingCompleted))
            m_launchAtLogin.setEnabled(true);
    }

    launchStep("watch the screens");
    connect(m_services.displays.get(), &Platform::DisplayProbe::displaysChanged, this,
            &AppDelegate::screenParametersChanged);

    launchStep("carry over and register the preferences");
    BundleIdentifierMigration::migratePreferences(defaults(), m_services.bundleIdentifier,
                                                  BundleIdentifierMigration::formerIdentifier, currentIdentifier);
    DefaultsKey::registerDefaults(defaults());
    ProactivePreference::registerDefaults(defaults());
    Notetaker::registerDefaults(defaults());

    launchStep("start analytics");
    m_analytics->start();
    launchStep("start diagnostics");
    m_diagnostics->start(*m_auth);

    // While the onboarding is pending its completion starts the updater.
    if (!m_productOnboarding->requiresCompletion()) {
        launchStep("start the updater");
        m_updates->start();
    }

    launchStep("fill the onboarding's and the conversation's callbacks");
    OnboardingAssembly::connect(*this);
    ConversationAssembly::connect(*this);

    launchStep("start the music manager");
    m_music->start();

    // Connection clients take the account session when they are made.
    launchStep("share the account session");
    m_brackwel->auth = m_auth.get();

    launchStep("fill the dictation's callbacks");
    DictationAssembly::connect(*this);

    launchStep("make the proactive coordinator and fill its callbacks");
    ProactiveAssembly::connect(*this);

    launchStep("configure selection assist");
    SelectionAssembly::connect(*this);
    launchStep("configure the notetaker");
    NotetakerAssembly::connect(*this);

    launchStep("set up the notch window");
    setupWindow();

    launchStep("start the proactive coordinator");
    proactive().start();

    launchStep("install the Escape monitors");
    installEscapeMonitors();

    launchStep("apply the notch setting");
    applyNotchEnabled(defaults().boolValue(DefaultsKey::notchEnabled));

    launchStep("apply the hotkey setting");
    HotkeyAssembly::connect(*this);
    applyHotkeySetting();

    launchStep("apply the system HUD setting");
    SystemHUDAssembly::connect(*this);
    applySystemHUDSetting();

    launchStep("apply the click-to-open setting");
    m_topEdgeClicker->onTopEdgeClick = [self] {
        if (self)
            self->topEdgeClicked();
    };
    m_topEdgeClicker->shouldHandle = [self](QPointF location) { return self && self->acceptsTopEdgeClick(location); };
    applyClickToOpenSetting();

    launchStep("start the outside-click monitor");
    m_outsideClicker->shouldIgnore = [self](QPointF location) { return !self || self->ignoresOutsideClick(location); };
    m_outsideClicker->onClickOutside = [self] {
        if (self)
            self->clickedOutside();
    };
    m_outsideClicker->start();

    launchStep("follow the preferences");
    connect(&defaults(), &Preferences::changed, this, &AppDelegate::preferencesChanged);

    launchStep("follow the notch stance");
    connect(m_viewModel.get(), &NotchViewModel::stanceChanged, this, &AppDelegate::stanceChanged,
            Qt::QueuedConnection);
    // Like every subscription to the stance, the handler sees the current one first.
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->stanceChanged(self->m_viewModel->stance());
    }, Qt::QueuedConnection);

    // The task runs from the event loop, once the subscriptions below have
    // seen their current values.
    launchStep("start the launch task");
    QMetaObject::invokeMethod(this, [self] {
        QMetaObject::invokeMethod(self, [self] {
            if (self)
                [[maybe_unused]] auto launchTask = self->restoreAuthenticationAtLaunch();
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);

    // Each account state is handled from the event loop with the value it
    // had when it changed; the current one comes first.
    launchStep("follow the account");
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

    // Changes of the onboarding's presented flag, not its current value.
    launchStep("follow the onboarding's presentation");
    connect(m_productOnboarding.get(), &ProductOnboarding::isPresentedChanged, this, [self] {
        if (!self)
            return;
        const bool presented = self->m_productOnboarding->isPresented();
        QMetaObject::invokeMethod(self, [self, presented] {
            if (self)
                self->onboardingPresentedChanged(presented);
        }, Qt::QueuedConnection);
    });

    // The application becomes active when one of its own windows (other
    // than the notch and the glow) takes the keyboard.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::focusWindowChanged, this, &AppDelegate::focusWindowChanged);

    qCInfo(lcAppDelegate) << "launched";
}

QCoro::Task<void> AppDelegate::restoreAuthenticationAtLaunch()
{
    const QPointer<AppDelegate> self(this);
    co_await m_auth->restore();
    if (!self)
        co_return;
    launchStep("launch task: refresh the managed integrations");
    co_await m_conversation->managed()->refresh();
    if (!self)
        co_return;
    // The MCP servers start in the background; their tools join the turns
    // once they are listed.
    launchStep("launch task: refresh the MCP servers");
    [[maybe_unused]] auto mcpRefresh = m_mcp->refresh();
    launchStep("launch task: synchronise the profile name");
    co_await synchronizeProfileName(std::nullopt, std::nullopt);
    if (!self)
        co_return;
    m_didRestoreAuthentication = true;
    launchStep("launch task: let the onboarding take over");
    const bool onboardingTookOver = m_productOnboarding->prepareForLaunch(isSignedIn());
    launchStep("launch task: apply the settings");
    applyNotchEnabled(defaults().boolValue(DefaultsKey::notchEnabled));
    applyHotkeySetting();
    applySystemHUDSetting();
    applyClickToOpenSetting();
    qCInfo(lcAppDelegate) << "account session restored:" << (isSignedIn() ? "signed in" : "signed out");
    if (onboardingTookOver) {
        launchStep("launch task: the onboarding took over");
        co_return;
    }
    if (isSignedIn()) {
        launchStep("launch task: show the launch splash");
        showLaunchSplash();
    } else {
        launchStep("launch task: lock for sign-in");
        lockForAuthentication();
    }
}

void AppDelegate::showLaunchSplash()
{
    if (!defaults().boolValue(DefaultsKey::notchEnabled) || !isSignedIn())
        return;
    m_onboarding->showLaunchSplash();
    m_viewModel->open(false);
    // The first end of the splash after now closes the notch.
    auto connection = std::make_shared<QMetaObject::Connection>();
    const QPointer<AppDelegate> self(this);
    *connection = connect(m_onboarding.get(), &PermissionsOnboarding::launchSplashPlaybackFinishedChanged, this,
                          [self, connection] {
                              if (!self || !self->m_onboarding->launchSplashPlaybackFinished())
                                  return;
                              disconnect(*connection);
                              QMetaObject::invokeMethod(self, [self] {
                                  if (self)
                                      self->m_viewModel->close();
                              }, Qt::QueuedConnection);
                          });
    // The splash has ended once it no longer holds the notch (after its
    // close), not when its clip ends.
    auto ending = std::make_shared<QMetaObject::Connection>();
    *ending = connect(m_onboarding.get(), &PermissionsOnboarding::isActiveChanged, this, [self, ending] {
        if (!self || self->m_onboarding->isActive())
            return;
        disconnect(*ending);
        qCInfo(lcAppDelegate) << "launch splash ended";
        // The splash's views, its decoded frames and their textures are let
        // go over the next frames and deferred deletions, after this turn:
        // what they held goes back once the notch has come to rest.
        QTimer::singleShot(splashReleaseDelay, self, [] { releaseFreedMemory(); });
    });
    qCInfo(lcAppDelegate) << "launch splash shown";
}

void AppDelegate::applicationDidBecomeActive()
{
    m_productOnboarding->refreshAccess();
    if (m_productOnboarding->isPresented() && m_onboardingWindow) {
        m_onboardingWindow->show();
        m_onboardingWindow->raise();
        m_onboardingWindow->requestActivate();
    }
}

void AppDelegate::focusWindowChanged(QWindow *window)
{
    const bool notchOrGlow = window && (window == m_window.get() || window == m_screenGlow->window());
    const bool active = window && !notchOrGlow;
    // The notch taking the keyboard is no activation, and does not end one.
    if (notchOrGlow)
        return;
    const bool becameActive = active && !m_isActive;
    m_isActive = active;
    if (becameActive)
        applicationDidBecomeActive();
}

void AppDelegate::applicationWillTerminate()
{
    m_mcp->stopAll();
    if (m_proactive)
        m_proactive->stop();
    m_analytics->stop();
    // No ramp: the process would not live to finish it.
    m_ducker->restoreNow();
    m_music->stop();
    removeEscapeMonitors();
    m_screenGlow->hide();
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
    if (m_productOnboarding->isPresented()) {
        if (m_productOnboarding->onRequestPresentation)
            m_productOnboarding->onRequestPresentation();
    } else if (m_productOnboarding->prepareForLaunch(isSignedIn())) {
        // The onboarding took over.
    } else if (!isSignedIn()) {
        requireSignIn();
    } else {
        openSettings();
    }
    return false;
}

// The menu.

void AppDelegate::checkForUpdates()
{
    // Activating the application has no counterpart here: the update
    // window comes to the front by itself.
    m_updates->checkForUpdates();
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
        TESSALINE_LOG_ERROR(lcAppDelegate, "the new instance could not be started");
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
    if (m_selectionAssist->phaseKind() != SelectionAssistPhaseKind::hidden)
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

// Escape.

void AppDelegate::installEscapeMonitors()
{
    const QPointer<AppDelegate> self(this);
    m_escapeMonitors.install(*m_services.input, {
        .escape = [self] {
            // Never inside the monitor: one step back, from the event loop.
            QMetaObject::invokeMethod(self, [self] {
                if (self)
                    self->handleEscape();
            }, Qt::QueuedConnection);
        },
        .silenceSpeech = [self] { return self && self->silenceSpeechForEscape(); },
    });
}

void AppDelegate::removeEscapeMonitors()
{
    m_escapeMonitors.remove();
}

bool AppDelegate::silenceSpeechForEscape()
{
    SpeechService &answers = *m_conversation->speech();
    if (answers.outputPhase() != SpeechOutputPhase::idle) {
        answers.stopSpeaking();
        return true;
    }
    if (m_proactiveSpeech->outputPhase() != SpeechOutputPhase::idle) {
        m_proactiveSpeech->stopSpeaking();
        return true;
    }
    return false;
}

void AppDelegate::handleEscape()
{
    if (silenceSpeechForEscape())
        return;
    if (m_proactive && m_proactive->current()) {
        ProactiveReplyVoice &reply = *m_proactive->replyVoice();
        ProactiveAskVoice &ask = *m_proactive->askVoice();
        if (reply.isListening() || reply.isWorking())
            reply.cancel();
        else if (ask.isListening())
            ask.cancel();
        else
            m_proactive->dismiss(true);
        return;
    }
    if (m_selectionAssist->phaseKind() != SelectionAssistPhaseKind::hidden) {
        m_selectionAssist->hide(true);
        return;
    }
    if (m_onboarding->isActive())
        return;
    const bool dictating = m_brackwel->isActive();
    const bool micBusy = m_conversation->isMicBusy();
    if (m_viewModel->stance() != NotchViewModel::Stance::open && !dictating && !micBusy)
        return;
    m_ducker->restore();
    if (dictating)
        m_brackwel->cancel(true);
    if (micBusy)
        m_conversation->rejectListening();
    m_conversation->newConversation();
    m_viewModel->close();
}

QCoro::Task<void> AppDelegate::sendQuitFeedback(QPointer<AppDelegate> self, QString note, CancellationHandle cancel)
{
    if (!self)
        co_return;
    const std::optional<QString> account = self->m_auth->state().account();
    if (!account)
        co_return;
    const FeedbackDraft draft{QUuid::createUuid(), QStringLiteral("Before quitting"), note};
    const auto sent = co_await FeedbackSubmission::send(draft, self->m_auth.get(), *account, cancel);
    // A failed note is dropped: the application quits either way.
    if (sent && self)
        self->defaults().setBool(FeedbackSubmission::sentKey, true);
}

// The hardware gate, the notch screen and sleep.

bool AppDelegate::verifyHardware()
{
    if (NotchHardware::support(*m_services.displays, defaults()) == NotchHardware::Support::supported)
        return true;
    TESSALINE_LOG_ERROR(lcAppDelegate, "no notched display: Tessaline cannot run here");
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

void AppDelegate::systemWentToSleep()
{
    m_conversation->resetForSleep();
    // The notch's sign-in is still there to sign in with on waking.
    if (!m_onboarding->showsGoogleSignIn())
        m_viewModel->close();
}

// Preferences and the stance.

void AppDelegate::preferencesChanged()
{
    // Whatever changed: each of these is safe to repeat.
    applyNotchEnabled(defaults().boolValue(DefaultsKey::notchEnabled));
    if (defaults().boolValue(DefaultsKey::mediaEnabled)) {
        m_music->start();
    } else {
        m_music->stop();
        m_music->forget();
    }
    if (!defaults().boolValue(DefaultsKey::speakResponses))
        m_conversation->speech()->stopSpeaking();
    applyHotkeySetting();
    applySystemHUDSetting();
    applyClickToOpenSetting();
    notetaker().updateDetection();
    m_productOnboarding->reloadHotkeys();
    applyGoogleSignInEndpoints();
}

} // namespace Tessaline
