#include "Tessaline/App/AppDelegate.h"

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
#include "Tessaline/Settings/Window/ImmersiveSettingsWindow.h"
#include "Tessaline/Settings/Window/SettingsScheme.h"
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

// The keystrokes this program types into other applications (the paste
// chord, whose Ctrl is the assistant key's): the hold keys see them like
// the user's, so no hold may begin from a post until the desktop has
// reported every modifier up again after it (the report can come long
// after the post when the main thread is busy), or `echo` has passed.
class OwnKeystrokes final : public Platform::SyntheticKeys
{
public:
    static constexpr Duration echo = std::chrono::seconds(2);

    OwnKeystrokes(Platform::SyntheticKeys &keys, Platform::GlobalInput &input, Clock &clock)
        : m_keys(keys), m_clock(clock)
    {
        // Connected before the hold keys' monitor: the report of the chord's
        // last key up still counts as ours there.
        m_watch = QObject::connect(&input, &Platform::GlobalInput::modifiersChanged, &input,
                                   [this](Platform::ModifierKeys held, std::uint64_t, Platform::ModifierKeys) {
                                       if (m_echoPending && m_sawDown && held == Platform::ModifierKeys())
                                           m_echoPending = false;
                                       else if (m_echoPending && held != Platform::ModifierKeys())
                                           m_sawDown = true;
                                   });
    }
    ~OwnKeystrokes() override { QObject::disconnect(m_watch); }
    OwnKeystrokes(const OwnKeystrokes &) = delete;
    OwnKeystrokes &operator=(const OwnKeystrokes &) = delete;

    bool post(Chord chord) override
    {
        m_postedAt = m_clock.continuousNow();
        m_echoPending = true;
        m_sawDown = false;
        const bool posted = m_keys.post(chord);
        m_postedAt = m_clock.continuousNow();
        if (!posted)
            m_echoPending = false;
        return posted;
    }
    [[nodiscard]] bool justPosted() const
    {
        return m_echoPending && m_postedAt && m_clock.continuousNow() - *m_postedAt < echo;
    }

private:
    Platform::SyntheticKeys &m_keys;
    Clock &m_clock;
    std::optional<Duration> m_postedAt;
    bool m_echoPending = false;
    bool m_sawDown = false;
    QMetaObject::Connection m_watch;
};

namespace {
const QString launchAtLoginDefaultApplied = QStringLiteral("Tessaline.launchAtLogin.defaultApplied");
const QString onboardingCompleted = QStringLiteral("Tessaline.onboardingCompleted");
// The name the onboarding asked for.
const QString onboardingFirstName = QStringLiteral("Tessaline.onboardingFirstName");
const QString onboardingLastName = QStringLiteral("Tessaline.onboardingLastName");
const QString weekAheadOffered = QStringLiteral("Tessaline.weekAhead.offered");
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

// "+<milliseconds since exec> ms " before a line of the launch's timeline.
QString sinceExecStamp()
{
    const std::optional<qint64> elapsed = millisecondsSinceExec();
    return elapsed ? QStringLiteral("+%1 ms ").arg(*elapsed) : QString();
}

// The allocator keeps what the launch's loads freed (the recognisers' and the
// views' temporaries, the splash's decoder) in the arenas of the threads
// that freed it; once the program rests it goes back to the system.
void releaseFreedMemory()
{
    ::malloc_trim(0);
}

void launchStep(const char *step)
{
    qCDebug(lcLaunch).noquote().nospace() << sinceExecStamp() << step;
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
    // The desktop's own calendars where it keeps them, else Tessaline's
    // folder of calendar files.
    std::shared_ptr<Platform::ConsentingCalendarStore> calendarStore;
    QString calendarConsentText;
    if (m_services.desktopCalendarsAnswer && m_services.desktopCalendarsAnswer()) {
        calendarStore = std::make_shared<Platform::EdsCalendarStore>(defaults(), clock());
        calendarConsentText = desktopCalendarsAccessInformativeText;
        m_localCalendarPlace = desktopCalendarsPlace;
        qCInfo(lcAppDelegate) << "calendars: the desktop's (Evolution Data Server)";
    } else {
        const QString folder = Platform::IcsCalendarStore::defaultFolder();
        calendarStore = std::make_shared<Platform::IcsCalendarStore>(folder, defaults(), clock());
        calendarConsentText = calendarAccessInformativeText(folder);
        m_localCalendarPlace = calendarFolderPlace(folder);
        qCInfo(lcAppDelegate) << "calendars: the calendar folder";
    }
    calendarStore->askForAccess = [self = QPointer<AppDelegate>(this), calendarConsentText] {
        return askForCalendarAccess(self, calendarConsentText);
    };
    m_calendarStore = calendarStore;
    m_privacyAccess = std::make_unique<Platform::DesktopPrivacyAccess>(defaults(), calendarStore);
    m_privacyAccess->askConsent = [self = QPointer<AppDelegate>(this)](Platform::PrivacyAccess::Kind kind) {
        return askForPrivacyConsent(self, kind);
    };
    m_privacyPanes = std::make_unique<Platform::DesktopPrivacyPanes>(*m_privacyAccess);
    m_calendar = std::make_unique<CalendarService>(std::move(calendarStore), std::function<QTimeZone()>(), &clock());
    // The speech engines, shared by every speech service made below.
    m_streamingRecognizer = std::make_unique<ParakeetRuntime>(speechModels(), accurateRecognizer(),
                                                              m_services.speech.locale,
                                                              m_services.speech.streamingLoader);
    m_cleanupRuntime = std::make_unique<LocalCleanupRuntime>(LocalCleanupRuntime::Services{clock(), speechModels()});
    m_localDictationSetup = std::make_unique<LocalDictationSetup>(LocalDictationSetup::Services{
        clock(), *m_streamingRecognizer, accurateRecognizer(), *m_cleanupRuntime, speechModels()});
    connect(m_localDictationSetup.get(), &LocalDictationSetup::isReadyChanged, this, [] { releaseFreedMemory(); });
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
        .speaking = {.output = m_services.audioOutput.get(), .defaults = &defaults(), .analytics = m_analytics.get()},
    });
    // The conversation's turns and reports go out under the account session.
    m_auth = std::make_unique<AuthStore>(keychainStore(), *m_http, AppConfig(defaults()), defaults(), *m_analytics);
    applyGoogleSignInEndpoints();
    // The user's own Google connection, made with the account session and
    // kept for the life of the process; it starts disconnected, without a
    // session, and reads nothing until it is used. Its client and its
    // Google (a development profile's stand-in, as for the sign-in) are read
    // whenever it makes a session.
    m_googleConnection = std::make_unique<GoogleConnection>(
        keychainStore(), *m_http, *m_analytics,
        [config = AppConfig(defaults(), m_services.environment)]() -> std::optional<OAuthProviderConfig> {
            const auto clientID = config.googleClientID();
            if (!clientID)
                return std::nullopt;
            const std::optional<QUrl> standIn = config.googleOAuthBaseURL();
            return OAuthProviderConfig::google(*clientID, config.googleClientSecret(),
                                               standIn ? GoogleOAuthEndpoints::at(*standIn)
                                                       : GoogleOAuthEndpoints::production());
        });
    m_conversation = std::make_unique<ConversationViewModel>(
        *m_focusTimer, *m_memory, *m_calendar,
        ConversationViewModel::Services{clock(), defaults(), *m_analytics, *m_auth, *m_http, connectivity(),
                                        *ReduceMotion::shared(), *m_speechEngines});
    // The conversation's local tools, over the services that live as long
    // as the application.
    m_fileIndex = std::make_unique<FileIndex>(clock(), m_services.metadataSearch.get());
    m_geocoder = std::make_unique<Platform::OpenMeteoGeocoder>(
        *m_http, [defaults = &defaults()] { return WeatherService::geocodingHost(*defaults); });
    m_weather = std::make_shared<WeatherService>(*m_http, *m_geocoder, defaults());
    m_images = std::make_shared<GeminiImageProvider>(m_auth.get());
    m_workspace = std::make_unique<Platform::DesktopWorkspace>(clock());
    LocalTools::wire(m_conversation->tools(), {.clock = clock(),
                                               .conversation = m_conversation.get(),
                                               .weather = m_weather,
                                               .images = m_images,
                                               .files = m_fileIndex.get(),
                                               .calendar = m_calendar.get(),
                                               .notes = std::make_shared<AppleNotesService>(clock()),
                                               .meetingNotes = [self = this] { return self->meetingNotes().notes(); },
                                               .workspace = m_workspace.get(),
                                               .screenCapture = [self = this] { return self->m_screenCapture.get(); }});
    m_music = std::make_unique<MusicManager>(defaults(), clock());
    m_music->locateAdapter = m_services.nowPlayingAdapter;
    m_music->windows = m_services.windows.get();
    m_proactiveSpeech = std::make_unique<SpeechService>(*m_speechEngines);
    m_ducker = std::make_unique<VolumeDucker>(clock(), m_services.outputVolume.get());
    m_permissionHelper = std::make_unique<PermissionSetupHelper>(PermissionSetupHelper::Services{
        clock(), *m_privacyAccess, *m_privacyPanes, *m_services.windows, *m_services.displays});
    // The dictation's way into other applications.
    m_ownKeys = std::make_unique<OwnKeystrokes>(*m_services.keys, *m_services.input, clock());
    m_dictationDesktop = std::make_shared<DictationPasteTarget::Desktop>(
        DictationPasteTarget::Desktop::Services{clock(), *m_privacyAccess, *m_services.accessibility,
                                                *m_services.pasteboard, *m_ownKeys, *m_services.windows},
        QCoreApplication::applicationPid());
    m_dictationDesktop->offerAccessibility = [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->m_permissionHelper->offer(PermissionSetupKind::accessibility);
    };
    // Where the pointer is, for the caret pill and the screen glow.
    const std::function<QPointF()> pointer = m_services.pointerPosition
                                                 ? m_services.pointerPosition
                                                 : std::function<QPointF()>([] { return QPointF(QCursor::pos()); });
    m_caretLocator = std::make_unique<CaretLocator>(CaretLocator::Services{
        *m_privacyAccess, *m_services.accessibility, *m_services.windows, *m_services.displays, pointer});
    m_caretPill = std::make_unique<CaretPillController>(
        CaretPillController::Services{clock(), *m_caretLocator, *m_services.windows, *m_services.displays});
    // The dictation controller prepares the local models as it is made.
    m_brackwel = std::make_unique<BrackwelDictationViewModel>(BrackwelDictationViewModel::Services{
        .clock = clock(),
        .engines = *m_speechEngines,
        .defaults = defaults(),
        .setup = m_localDictationSetup.get(),
        .clean = [runtime = m_cleanupRuntime.get()](QString text) { return runtime->clean(std::move(text)); },
        .caretPill = m_caretPill.get(),
        .analytics = m_analytics.get(),
        .http = m_http.get(),
        .pasteboard = m_services.pasteboard.get(),
    });
    m_onboarding = std::make_unique<PermissionsOnboarding>(clock());
    // The narration's clips come from the resources, over the sound output.
    m_onboardingAudio = std::make_shared<OnboardingAudioLibrary>(clock(), m_services.audioOutput.get());
    m_narration = std::make_unique<OnboardingNarrationPlayer>(
        clock(), [audio = m_onboardingAudio](const QString &name) { return audio->load(name); });
    m_onboardingUpdater = std::make_unique<OnboardingUpdater>(*m_updateFramework, clock());
    {
        ProductOnboarding::Services onboardingServices{
            clock(), defaults(), *m_analytics, *m_privacyAccess, *m_privacyPanes, m_permissionHelper.get()};
        onboardingServices.narration = m_narration.get();
        onboardingServices.updater = m_onboardingUpdater.get();
        onboardingServices.localCalendarPlace = m_localCalendarPlace;
        // The dictation practice waits for the on-device voice model.
        onboardingServices.readVoiceReady = [self] {
            return self && self->m_localDictationSetup && self->m_localDictationSetup->isReady();
        };
        m_productOnboarding = std::make_unique<ProductOnboarding>(std::move(onboardingServices));
    }
    m_hotkey = std::make_unique<GlobalHotkeyMonitor>(*m_services.input, clock());
    m_hotkey->keyGrab = m_services.keyGrab.get();
    if (m_services.audioOutput)
        m_chime.setPlayback(std::make_shared<HotkeyChimePlayback>(clock(), *m_services.audioOutput));
    m_systemHUD = std::make_unique<SystemHUDMonitor>(&clock(), m_services.outputVolume.get(), m_services.backlight.get(),
                                                     m_services.mediaKeys.get());
    m_topEdgeClicker = std::make_unique<TopEdgeClickMonitor>(*m_services.input);
    m_outsideClicker = std::make_unique<OutsideClickMonitor>(*m_services.input);
    m_selectionWatcher = std::make_unique<SelectionWatcher>(SelectionWatcher::Services{
        .clock = clock(),
        .input = *m_services.input,
        .windows = *m_services.windows,
        .ownPid = QCoreApplication::applicationPid(),
        .isTrusted =
            [self] {
                return self
                       && self->m_privacyAccess->status(Platform::PrivacyAccess::Kind::accessibility)
                              == Platform::PrivacyAccess::Status::granted;
            },
        .read = [self] { return self ? self->readSelection() : SelectionWatcher::Reading{}; },
    });
    m_selectionAssist = std::make_unique<SelectionAssistController>(clock());
    m_rewriteVoice = std::make_unique<SpeechService>(*m_speechEngines);
    m_settingsSpeech = std::make_unique<SpeechService>(*m_speechEngines);
    m_spotlight = std::make_unique<SpotlightOverlayController>(
        SpotlightOverlayController::Services{clock(), *m_services.windows, m_services.input.get()});
    m_screenGlow = std::make_unique<ScreenGlowController>(
        *m_services.displays, *m_services.windows, pointer);
    m_pointerTrail = std::make_unique<PointerTrail>(
        PointerTrail::Services{clock(), *m_services.displays, *m_services.windows, pointer});
    if (!m_services.screenCapture)
        m_services.screenCapture = std::make_unique<Platform::X11ScreenCapture>();
    m_screenCapture = std::make_unique<ScreenCaptureService>(ScreenCaptureService::Services{
        *m_services.screenCapture, *m_services.displays, *m_privacyAccess, pointer, [helper = m_permissionHelper.get()] {
            if (helper)
                helper->offer(PermissionSetupKind::screenRecording);
        }});
    // The overlays stay below the notch: the panel is raised after each.
    const auto raisePanel = [self = QPointer<AppDelegate>(this)] {
        if (self && self->m_window && self->m_window->isVisible())
            self->m_window->raise();
    };
    m_spotlight->onWindowShown = raisePanel;
    m_pointerTrail->onWindowsShown = raisePanel;
    configureGuide(raisePanel);
    m_setupStatusReporter = std::make_unique<SetupStatusReporter>(*m_http, defaults());
    m_updates = std::make_unique<UpdateController>(*m_updateFramework, *m_analytics, clock(), false);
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

ProactiveCoordinator &AppDelegate::proactive()
{
    if (!m_proactive) {
        const QPointer<AppDelegate> self(this);
        m_proactive = std::make_unique<ProactiveCoordinator>(
            ProactiveCoordinator::Services{.clock = &clock(),
                                           .defaults = &defaults(),
                                           .auth = m_auth.get(),
                                           .managed = m_conversation->managed(),
                                           .analytics = m_analytics.get(),
                                           .systemEvents = m_services.systemEvents.get(),
                                           .inputIdle = m_services.inputIdle.get(),
                                           .calendarStore = m_calendarStore,
                                           .calendar = {},
                                           .selectedAccount = {},
                                           .googleAPI = {},
                                           .measure = {}},
            m_proactiveSpeech.get(),
            [self](const QString &text) {
                if (self)
                    self->m_proactiveSpeech->speak(text, self->m_auth.get());
            },
            [self] {
                if (self)
                    self->m_proactiveSpeech->stopSpeaking();
            });
    }
    return *m_proactive;
}

QCoro::Task<void> AppDelegate::prepareAccurateRecognizer(QPointer<AppDelegate> self)
{
    // Loaded while the first segment is recorded; a failure shows later,
    // with that segment.
    auto pending = self->accurateRecognizer().readyManager();
    [[maybe_unused]] const auto ready = co_await pending;
}

MeetingNotesStore &AppDelegate::meetingNotes()
{
    if (!m_meetingNotes)
        m_meetingNotes = std::make_unique<MeetingNotesStore>();
    return *m_meetingNotes;
}

Notetaker &AppDelegate::notetaker()
{
    if (!m_notetaker) {
        const QPointer<AppDelegate> self(this);
        Notetaker::Services services;
        services.store = &meetingNotes();
        services.defaults = &defaults();
        services.compose = MeetingNotesWriter::compose(m_auth.get());
        services.transcribe = Notetaker::transcriber(accurateRecognizer());
        services.prepareTranscriber = [self] {
            if (self)
                prepareAccurateRecognizer(self);
        };
        services.makeRecorder = [self, capture = m_services.audioCapture]() -> std::unique_ptr<MeetingRecorder> {
            return std::make_unique<MeetingRecorder>(MeetingRecorder::Services{
                capture.get(), [self] {
                    return self && self->privacyAccess().status(Platform::PrivacyAccess::Kind::microphone)
                                       == Platform::PrivacyAccess::Status::granted;
                }});
        };
        if (const std::shared_ptr<Platform::AudioActivity> activity = m_services.audioActivity) {
            services.scan = MeetingScan::scan(activity, m_services.windows.get(), QCoreApplication::applicationPid());
            services.watchAudio = [activity](std::function<void()> changed) { activity->watch(std::move(changed)); };
        }
        m_notetaker = std::make_unique<Notetaker>(clock(), std::move(services));
    }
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
    fillOnboardingCallbacks();
    fillConversationCallbacks();

    launchStep("start the music manager");
    m_music->start();

    // Connection clients take the account session when they are made.
    launchStep("share the account session");
    m_brackwel->auth = m_auth.get();

    launchStep("fill the dictation's callbacks");
    fillDictationCallbacks();

    launchStep("make the proactive coordinator and fill its callbacks");
    fillProactiveCallbacks();

    launchStep("configure selection assist");
    configureSelectionAssist();
    launchStep("configure the notetaker");
    configureNotetaker();

    launchStep("set up the notch window");
    setupWindow();

    launchStep("start the proactive coordinator");
    proactive().start();

    launchStep("install the Escape monitors");
    installEscapeMonitors();

    launchStep("apply the notch setting");
    applyNotchEnabled(defaults().boolValue(DefaultsKey::notchEnabled));

    launchStep("apply the hotkey setting");
    fillHotkeyCallbacks();
    applyHotkeySetting();

    launchStep("apply the system HUD setting");
    fillSystemHUDCallbacks();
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
        releaseFreedMemory();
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
        m_productOnboarding->requireAuthentication();
    } else {
        openSettings();
    }
    return false;
}

// The menu.

void AppDelegate::openSettings(const std::optional<QString> &page, const std::optional<QString> &note)
{
    if (page)
        qCInfo(lcAppDelegate).noquote() << "settings requested" << *page;
    else
        qCInfo(lcAppDelegate) << "settings requested";
    if (!requireAuthenticatedUser())
        return;
    ProductOnboarding &onboarding = *m_productOnboarding;
    if (onboarding.requiresCompletion()) {
        if (onboarding.isPresented()) {
            if (onboarding.onRequestPresentation)
                onboarding.onRequestPresentation();
        } else {
            onboarding.prepareForLaunch(true);
        }
        return;
    }
    // The web engine knows the page's scheme only when main() registered it
    // (a program without the page, such as the delegate's tests, has none).
    if (!SettingsScheme::isRegistered()) {
        qCInfo(lcAppDelegate) << "no settings window: the settings page's scheme is not registered";
        return;
    }
    if (!ImmersiveSettingsWindow::webEngineCanStart()) {
        TESSALINE_LOG_ERROR(lcAppDelegate, "no settings window: the web engine's sandbox does not run as root; "
                                           "set QTWEBENGINE_DISABLE_SANDBOX=1 to show the settings without it");
        return;
    }
    m_analytics->noteInteraction();
    m_analytics->setSurface(QStringLiteral("settings"), true);

    if (!m_settingsWindow) {
        const QPointer<AppDelegate> self(this);
        ImmersiveSettingsController::Collaborators collaborators{
            .defaults = defaults(),
            .clock = clock(),
            .input = *m_services.input,
            .auth = m_auth.get(),
            .updates = m_updates.get(),
            .analytics = m_analytics.get(),
            .diagnostics = m_diagnostics.get(),
            .managed = m_conversation->managed(),
            .dictationSetup = m_localDictationSetup.get(),
            .onboarding = m_productOnboarding.get(),
            .privacy = &privacyAccess(),
            .panes = &privacyPanes(),
            .notetaker = m_notetaker.get(),
            .notes = &meetingNotes(),
            .pasteboard = m_services.pasteboard.get(),
            .calendar = m_calendar.get(),
            .notesRunner = {},
            .mcp = m_mcp.get(),
            .speech = m_settingsSpeech.get(),
            .proactive = [self]() -> ProactiveCoordinator * { return self ? &self->proactive() : nullptr; },
            .launchesAtLogin = [self] {
                return self && self->m_launchAtLogin.status() == Platform::LoginItemStatus::enabled;
            },
            .setLaunchAtLogin = [self](bool enabled) {
                if (self)
                    self->m_launchAtLogin.setEnabled(enabled);
            },
            .openExternally = [](const QUrl &url) { QDesktopServices::openUrl(url); },
            .openFile = [](const QUrl &file) { return QDesktopServices::openUrl(file); },
            .resources = AppResources::root().isEmpty() ? std::nullopt : std::optional(AppResources::root()),
            .calendarIcon = [] {
                static const QString icon =
                    ImmersiveSettingsController::iconDataURL(AppImages::connectedApp(QStringLiteral("calendar")));
                return icon;
            },
        };
        auto controller = std::make_unique<ImmersiveSettingsController>(std::move(collaborators));
        controller->onWindowPresenceChange = [](bool present) {
            // X11 has no Dock icon to show while the window is present.
            qCInfo(lcAppDelegate) << "settings window present:" << present;
        };
        controller->onManagedResult = [self](const QString &text) {
            qCInfo(lcAppDelegate) << "settings: a connected-app result of length" << text.size();
            askManagedResult(self, text);
        };
        auto *window = new ImmersiveSettingsWindow(std::move(controller), defaults(), AppResources::root());
        connect(window, &ImmersiveSettingsWindow::closed, this, [self] {
            if (!self)
                return;
            qCInfo(lcAppDelegate) << "settings window closed";
            self->m_analytics->setSurface(QStringLiteral("settings"), false);
        });
        m_settingsWindow = window;
        qCInfo(lcAppDelegate) << "settings window made";
    }
    ImmersiveSettingsWindow &window = *m_settingsWindow;
    window.setLightAppearance(defaults().stringValue(DefaultsKey::settingsAppearance) == QStringLiteral("light"));
    if (window.isMinimized())
        window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
    ImmersiveSettingsController &controller = window.controller();
    if (!note) {
        if (page)
            controller.showPage(*page);
    } else {
        controller.setSelectedNote(QUuid(*note));
        controller.clearLastSnapshot();
        controller.showPage(QStringLiteral("notes"));
        controller.sync();
    }
}

QCoro::Task<void> AppDelegate::askManagedResult(QPointer<AppDelegate> self, QString text)
{
    if (!self)
        co_return;
    const AuthStore::State noted = self->auth().state();
    // An answer that streams finishes first; the account must stay the one
    // the result was made for.
    while (self->m_conversation->isStreaming()) {
        if (self->auth().state() != noted)
            co_return;
        co_await self->clock().sleep(managedResultPoll, self);
        if (!self)
            co_return;
    }
    if (!noted.isSignedIn() || self->auth().state() != noted) {
        qCInfo(lcAppDelegate) << "a connected-app result was dropped: the account changed";
        co_return;
    }
    ConversationViewModel &conversation = *self->m_conversation;
    const QString keptText = conversation.inputText();
    const QList<Attachment> keptAttachments = conversation.pendingAttachments();
    conversation.setInputText(text);
    conversation.markInteraction();
    conversation.setPendingAttachments({});
    self->m_viewModel->open(false);
    conversation.send(false);
    conversation.setInputText(keptText);
    conversation.markInteraction();
    conversation.setPendingAttachments(keptAttachments);
    qCInfo(lcAppDelegate) << "a connected-app result was asked";
}

void AppDelegate::showProductTour()
{
    qCInfo(lcAppDelegate) << "product tour requested";
    if (!requireAuthenticatedUser())
        return;
    ProductOnboarding &onboarding = *m_productOnboarding;
    if (!onboarding.requiresCompletion()) {
        onboarding.replay(ProductOnboardingStage::welcome);
        return;
    }
    if (onboarding.isPresented()) {
        if (onboarding.onRequestPresentation)
            onboarding.onRequestPresentation();
    } else {
        onboarding.prepareForLaunch(true);
    }
}

namespace {

// The onboarding's window: its content is the onboarding's root view; a
// close of a first run is refused, any other close tells the onboarding.
class ProductOnboardingWindow final : public QQuickView
{
public:
    explicit ProductOnboardingWindow(ProductOnboarding &onboarding) : m_onboarding(&onboarding)
    {
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (!m_onboarding) {
            QQuickView::closeEvent(event);
            return;
        }
        const bool firstRun = m_onboarding->isPresented() && !m_onboarding->isReplay();
        if (firstRun) {
            qCInfo(lcAppDelegate) << "the first run's onboarding window stays open";
            event->ignore();
            return;
        }
        QQuickView::closeEvent(event);
        m_onboarding->windowDidClose();
    }

private:
    QPointer<ProductOnboarding> m_onboarding;
};

} // namespace

QRect AppDelegate::onboardingScreenFrame() const
{
    const std::vector<Platform::DisplayInfo> displays = m_services.displays->displays();
    for (const Platform::DisplayInfo &display : displays)
        if (display.isPrimary)
            return display.geometry;
    if (const auto screen = notchScreen())
        return screen->geometry;
    if (!displays.empty())
        return displays.front().geometry;
    return {};
}

void AppDelegate::configureOnboardingWindow(QQuickView &window)
{
    window.setTitle(QStringLiteral("Welcome to Tessaline"));
    window.setColor(Qt::transparent);
    window.setFlag(Qt::WindowTransparentForInput, false);
}

void AppDelegate::presentProductOnboarding()
{
    qCInfo(lcAppDelegate) << "onboarding presentation requested";
    ProductOnboarding &onboarding = *m_productOnboarding;
    const ProductOnboardingPreset preset = onboarding.preset();
    if (!m_onboardingWindowPreset || *m_onboardingWindowPreset != preset) {
        if (m_onboardingWindow) {
            m_onboardingWindow->hide();
            delete m_onboardingWindow.data();
        }
        m_onboardingWindow = nullptr;
        m_onboardingWindowPreset.reset();
    }
    if (!m_onboardingWindow) {
        if (!m_onboardingAccount)
            m_onboardingAccount = std::make_unique<OnboardingAccount>(*m_auth);
        if (!m_onboardingMusic)
            m_onboardingMusic = std::make_unique<OnboardingMusicPlayer>(
                [audio = m_onboardingAudio](const QString &name) { return audio->load(name); });
        auto *window = new ProductOnboardingWindow(onboarding);
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->setInitialProperties({
            {QStringLiteral("onboarding"), QVariant::fromValue(static_cast<QObject *>(&onboarding))},
            {QStringLiteral("conversation"), QVariant::fromValue(static_cast<QObject *>(m_conversation.get()))},
            {QStringLiteral("rare"), QVariant::fromValue(static_cast<QObject *>(m_brackwel.get()))},
            {QStringLiteral("managed"), QVariant::fromValue(static_cast<QObject *>(m_conversation->managed().get()))},
            {QStringLiteral("auth"), QVariant::fromValue(m_onboardingAccount.get())},
            {QStringLiteral("dictationSetup"),
             QVariant::fromValue(static_cast<QObject *>(m_localDictationSetup.get()))},
            {QStringLiteral("music"), QVariant::fromValue(m_onboardingMusic.get())},
            {QStringLiteral("input"), QVariant::fromValue(static_cast<QObject *>(m_services.input.get()))},
        });
        window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tessaline/Onboarding/ProductOnboardingView.qml")));
        for (const QQmlError &error : window->errors())
            TESSALINE_LOG_ERROR(lcAppDelegate, "the onboarding view did not load: %1", error.toString());
        if (preset == ProductOnboardingPreset::presetTwo) {
            const QRect frame = onboardingScreenFrame();
            window->setFlags(Qt::Window | Qt::FramelessWindowHint);
            window->setGeometry(frame.isValid() ? frame : QRect(0, 0, 1180, 760));
            configureOnboardingWindow(*window);
            window->setColor(Qt::black);
        } else {
            window->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
            window->setMinimumSize(QSize(1180, 760));
            window->setMaximumSize(QSize(1180, 760));
            window->resize(1180, 760);
            configureOnboardingWindow(*window);
        }
        m_onboardingWindow = window;
        m_onboardingWindowPreset = preset;
        m_permissionHelper->setPresentingWindow(window);
    }
    auto *window = static_cast<QQuickView *>(m_onboardingWindow.data());
    if (preset == ProductOnboardingPreset::presetTwo) {
        if (m_settingsWindow)
            m_settingsWindow->hide();
        const QRect frame = onboardingScreenFrame();
        if (frame.isValid())
            window->setGeometry(frame);
    } else {
        // A first run offers no close button; a replay does.
        const bool closable = onboarding.isReplay() || !onboarding.isPresented();
        Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
        if (closable)
            flags |= Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
        window->setFlags(flags);
        const QRect frame = onboardingScreenFrame();
        if (frame.isValid())
            window->setPosition(frame.center() - QPoint(1180 / 2, 760 / 2));
    }
    window->show();
    window->raise();
    window->requestActivate();
    qCInfo(lcAppDelegate) << "onboarding window shown";
}

void AppDelegate::updateOnboardingNarration()
{
    const ProductOnboarding &onboarding = *m_productOnboarding;
    const ProductOnboardingStage stage = onboarding.stage();
    if (onboarding.showsNarrationInNotch() && stage != ProductOnboardingStage::appConnections) {
        const bool active = stage != ProductOnboardingStage::selectionRewrite;
        m_viewModel->setOnboardingNarrationActive(active);
        if (active && m_window)
            m_window->orderFrontRegardless();
        return;
    }
    m_viewModel->setOnboardingNarrationActive(false);
}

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

// The sign-in check and the account.

bool AppDelegate::isSignedIn() const
{
    return m_auth->state().isSignedIn();
}

bool AppDelegate::requireAuthenticatedUser()
{
    if (!isSignedIn()) {
        m_viewModel->close();
        if (m_didRestoreAuthentication && !m_productOnboarding->isPresented())
            m_productOnboarding->requireAuthentication();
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
    m_viewModel->close();
    if (m_settingsWindow)
        m_settingsWindow->hide();
    if (!m_productOnboarding->isPresented())
        m_productOnboarding->requireAuthentication();
    qCInfo(lcAppDelegate) << "locked for sign-in";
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
    applyHotkeySetting();
    const bool welcomeGlow = presented && stage == ProductOnboardingStage::welcome
                             && m_productOnboarding->preset() == ProductOnboardingPreset::presetTwo;
    if (m_viewModel->onboardingWelcomeGlowActive() != welcomeGlow)
        m_viewModel->setOnboardingWelcomeGlowActive(welcomeGlow);
    updateOnboardingNarration();
    if (!presented)
        return;
    if (showsAppCatalog) {
        m_viewModel->setOnboardingAppCatalogActive(true);
        m_viewModel->open(true);
        conversation().setOnboardingAppCatalogVisible(true);
    } else if (!allowed && !m_viewModel->onboardingNarrationActive()) {
        m_viewModel->close();
    }
}

void AppDelegate::onboardingPresentedChanged(bool presented)
{
    if (presented) {
        m_firstRunSetupOpen = !m_productOnboarding->isReplay() && !m_productOnboarding->isAuthenticationGate();
        return;
    }
    if (!m_firstRunSetupOpen || defaults().boolValue(weekAheadOffered))
        return;
    m_firstRunSetupOpen = false;
    [[maybe_unused]] auto offering = offerWeekAhead();
}

QCoro::Task<void> AppDelegate::offerWeekAhead()
{
    const QPointer<AppDelegate> self(this);
    // The wait ends with the delegate.
    co_await clock().sleep(weekAheadOfferDelay, this);
    if (!self)
        co_return;
    co_await m_conversation->managed()->refresh();
    if (!self)
        co_return;
    proactive().presentWeekAhead();
}

void AppDelegate::onboardingDidComplete()
{
    const bool stillRequired = m_productOnboarding->requiresCompletion();
    if (m_onboardingWindow)
        m_onboardingWindow->hide();
    if (!m_productOnboarding->requiresCompletion())
        m_updates->start();
    applyHotkeySetting();
    if (stillRequired)
        return;
    clock().schedule(settingsAfterOnboardingDelay, this, [this] { openSettings(); });
}

// The callbacks of the long-lived components.

void AppDelegate::fillOnboardingCallbacks()
{
    const QPointer<AppDelegate> self(this);
    ProductOnboarding &onboarding = *m_productOnboarding;
    onboarding.onRequestPresentation = [self] {
        if (self)
            self->presentProductOnboarding();
    };
    onboarding.onNarrationPlaybackChange = [self](bool) {
        if (self)
            self->updateOnboardingNarration();
    };
    onboarding.onSetupStatusChanged = [self] {
        if (self)
            self->reportSetupStatus();
    };
    m_conversation->onAppCatalogPresented = [self] {
        if (!self)
            return;
        ProductOnboarding &product = *self->m_productOnboarding;
        if (product.isPresented() && product.stage() == ProductOnboardingStage::appConnections)
            product.insertCompletedLab(ProductOnboardingStage::appConnections);
    };
    onboarding.onCompletion = [self] {
        if (self)
            self->onboardingDidComplete();
    };
    onboarding.onNameCommitted = [self](const QString &firstName, const QString &lastName) {
        if (!self)
            return;
        [[maybe_unused]] auto synchronizing = self->synchronizeProfileName(firstName, lastName);
    };
    onboarding.onScreenGlowChange = [self](bool visible) {
        if (!self)
            return;
        if (visible)
            self->showScreenGlow();
        else
            self->m_screenGlow->hide();
    };
}

void AppDelegate::fillConversationCallbacks()
{
    const QPointer<AppDelegate> self(this);
    ConversationViewModel &conversation = *m_conversation;
    // The conversation closes the notch after an answer, collapses it while a
    // compact-voice answer is prepared, and opens it again to show it.
    const auto closeNotch = [self] {
        if (self)
            self->m_viewModel->close();
    };
    conversation.onRequestAutoClose = closeNotch;
    conversation.onRequestCollapse = closeNotch;
    conversation.onRequestReopen = [self] {
        if (self)
            self->m_viewModel->open(true);
    };
    conversation.onEmptyVoiceTurn = closeNotch;
    conversation.onHighlightRegion = [self](const ScreenHighlight &highlight) {
        if (self)
            self->m_spotlight->show(highlight, highlightRegionDuration);
    };
    conversation.onShowPointedHighlight = [self](const ScreenHighlight &highlight) {
        if (self)
            self->m_spotlight->show(highlight, pointedHighlightDuration);
    };
    conversation.onHidePointedHighlight = [self] {
        if (self)
            self->m_spotlight->fadeOut(pointedHighlightFade);
    };
    conversation.onScreenReadingChanged = [self](bool reading) {
        if (!self)
            return;
        if (reading)
            self->showScreenGlow();
        else
            self->m_screenGlow->hide();
    };
    // Every turn offers the MCP servers' tools.
    conversation.mcpToolSpecs = [self] { return self ? self->m_mcp->toolSpecs() : QList<ToolSpec>{}; };
    conversation.setOpenPrivacyPane([self](const QString &anchor) {
        if (self)
            self->privacyPanes().open(Platform::PrivacyPanes::address(anchor));
    });
}

void AppDelegate::fillDictationCallbacks()
{
    const QPointer<AppDelegate> self(this);
    BrackwelDictationViewModel &dictation = *m_brackwel;
    dictation.onRequestShow = [self] {
        if (!self)
            return;
        self->m_viewModel->open(false);
        if (self->m_window)
            self->m_window->orderFrontRegardless();
    };
    dictation.onRequestHide = [self] {
        if (self)
            self->m_viewModel->close();
    };
    dictation.onListeningEnded = [self] {
        if (self)
            self->m_ducker->restore();
    };
    dictation.onInsertOnboardingPractice = [self](const QString &text) {
        return self && self->m_productOnboarding->insertPracticeText(text);
    };
    // Dictated text goes into the settings window's feedback note when its
    // page takes it.
    dictation.onInsertSettingsFeedback = [self](QString text) -> QCoro::Task<bool> {
        if (!self || !self->m_settingsWindow)
            co_return false;
        QCoro::Task<bool> inserting = self->m_settingsWindow->controller().insertDictationIntoFeedback(std::move(text));
        co_return co_await std::move(inserting);
    };
    dictation.isSettingsFeedbackActive = [self] {
        return self && self->m_settingsWindow && self->m_settingsWindow->controller().isFeedbackNoteVisible();
    };
    dictation.onSearch = [self](const QString &text) {
        if (self)
            self->searchFromBrackwel(text);
    };
}

void AppDelegate::fillProactiveCallbacks()
{
    const QPointer<AppDelegate> self(this);
    ProactiveCoordinator &cards = proactive();
    cards.setNotetaker(&notetaker());
    cards.isAvailable = [self] { return self && self->proactiveIsAvailable(); };
    cards.availableUpdate = [self]() -> std::optional<std::pair<QString, QDateTime>> {
        if (!self || !self->m_updates->available())
            return std::nullopt;
        const UpdateController::Available &update = *self->m_updates->available();
        return std::pair(update.version, update.foundAt);
    };
    cards.installUpdate = [self] {
        if (!self)
            return;
        UpdateController &updates = *self->m_updates;
        updates.start();
        updates.setAvailable(std::nullopt);
        if (updates.controller())
            updates.controller()->checkForUpdates();
    };
    cards.openFeedback = [self] {
        if (self)
            self->openSettings(QStringLiteral("feedback"));
    };
    cards.composeEvent = [self](const QString &title, const QDateTime &start, const QDateTime &end,
                                const QString &notes) {
        if (self)
            self->m_conversation->showCalendarDraft(title, start, end, notes);
    };
    // A card gives way to whatever the user does, also once the delegate is gone.
    cards.shouldPreempt = [self] { return !self || self->proactiveShouldPreempt(); };
    cards.canPresent = [self] {
        if (!self)
            return false;
        if (self->m_viewModel->stance() == NotchViewModel::Stance::open)
            return false;
        const auto &preempt = self->proactive().shouldPreempt;
        return !(preempt && preempt());
    };
    cards.open = [self] {
        if (self)
            self->m_viewModel->open(true);
    };
    cards.close = [self] {
        if (self)
            self->m_viewModel->close();
    };
    cards.openURL = [self](const QUrl &url) { return self && self->m_workspace && self->m_workspace->openURL(url); };
    cards.openCalendarApplication = [self] { return self && self->m_workspace && self->m_workspace->openDefaultCalendar(); };
    const auto capture = [self](bool starting) {
        if (self)
            self->cardVoiceCaptureChanged(starting);
    };
    cards.askVoice()->onCaptureChanged = capture;
    cards.replyVoice()->onCaptureChanged = capture;
    // Each card voice listens through a speech engine of its own.
    const auto makeSpeech = [self]() -> std::unique_ptr<SpeechService> {
        return self ? std::make_unique<SpeechService>(*self->m_speechEngines) : nullptr;
    };
    cards.askVoice()->makeSpeech = makeSpeech;
    cards.replyVoice()->makeSpeech = makeSpeech;
    cards.pasteboard = m_services.pasteboard.get();
    if (m_services.audioOutput) {
        m_arrivalChime = std::make_unique<ProactiveArrivalChime>(clock(), *m_services.audioOutput);
        cards.playPromptSound = [self] {
            if (self && self->m_arrivalChime)
                self->m_arrivalChime->play();
        };
    }
}

bool AppDelegate::proactiveShouldPreempt() const
{
    return m_brackwel->isActive() || m_systemHUD->reading() || m_onboarding->isActive()
           || m_productOnboarding->isPresented() || m_conversation->isMicBusy() || m_conversation->isStreaming()
           || m_conversation->speech()->outputPhase() == SpeechOutputPhase::speaking;
}

bool AppDelegate::proactiveIsAvailable() const
{
    return defaults().boolValue(DefaultsKey::notchEnabled) && isSignedIn() && !m_productOnboarding->isPresented()
           && !m_onboarding->isActive();
}

void AppDelegate::cardVoiceCaptureChanged(bool starting)
{
    if (!starting) {
        m_ducker->restore();
        return;
    }
    m_conversation->speech()->stopSpeaking();
    if (m_music->now().isPlaying)
        m_ducker->duck();
    m_chime.play(HotkeyChime::press);
}

void AppDelegate::fillSystemHUDCallbacks()
{
    const QPointer<AppDelegate> self(this);
    m_systemHUD->onRequestShow = [self] {
        if (self)
            self->m_viewModel->open(false);
    };
    m_systemHUD->onRequestHide = [self] {
        if (self)
            self->m_viewModel->close();
    };
    m_systemHUD->canEngage = [self] { return self && self->systemHUDCanEngage(); };
}

bool AppDelegate::systemHUDCanEngage() const
{
    return m_viewModel->stance() != NotchViewModel::Stance::open && !m_onboarding->isActive()
           && !m_brackwel->isActive() && !m_conversation->isMicBusy();
}

void AppDelegate::fillHotkeyCallbacks()
{
    const QPointer<AppDelegate> self(this);
    // Our own synthetic keystrokes are no hotkey; the settings window
    // silences the keys while it records a shortcut or shows its shortcuts
    // or dictation page.
    m_hotkey->isSuppressed = [self] {
        return self
            && (self->m_ownKeys->justPosted()
                || (self->m_settingsWindow && self->m_settingsWindow->controller().previewsShortcuts()));
    };
    m_hotkey->onVoiceSearchPress = [self](double time) {
        if (self)
            self->voiceSearchPressed(time);
    };
    m_hotkey->onVoiceSearchRelease = [self](double time) {
        if (self)
            self->voiceSearchReleased(time);
    };
    m_hotkey->onDictationPress = [self](double) {
        if (self)
            self->dictationPressed();
    };
    m_hotkey->onDictationRelease = [self](double) {
        if (self)
            self->dictationReleased();
    };
}

// The hold keys.

bool AppDelegate::onboardingAllowsAssistantKey() const
{
    if (!m_productOnboarding->isPresented())
        return true;
    switch (m_productOnboarding->stage()) {
    case ProductOnboardingStage::assistantDemo:
    case ProductOnboardingStage::pointAndAsk:
    case ProductOnboardingStage::appConnections:
        return true;
    default:
        return false;
    }
}

bool AppDelegate::onboardingAllowsDictationKey() const
{
    return !m_productOnboarding->isPresented()
           || m_productOnboarding->stage() == ProductOnboardingStage::brackwelPractice;
}

bool AppDelegate::mayRecordPointer() const
{
    using Kind = Platform::PrivacyAccess::Kind;
    using Status = Platform::PrivacyAccess::Status;
    return m_privacyAccess->status(Kind::screenRecording) == Status::granted
           || m_privacyAccess->status(Kind::accessibility) == Status::granted;
}

void AppDelegate::voiceSearchPressed(std::optional<double> eventTime)
{
    if (startReplyVoiceKey(ReplyVoiceKey::search))
        return;
    // A card gives way to the key even when the press goes no further.
    proactive().dismiss(false);
    if (!onboardingAllowsAssistantKey())
        return;
    if (!requireAuthenticatedUser())
        return;
    if (m_brackwel->isActive())
        m_brackwel->cancel(true);
    const std::optional<SelectedText> selection = m_selectionAssist->contextForQuestion();
    if (m_selectionAssist->phaseKind() != SelectionAssistPhaseKind::hidden)
        m_selectionAssist->hide(false);
    qCInfo(lcAppDelegate) << "assistant key pressed";
    m_voicePressedAt = clock().continuousNow();
    m_voicePressedEventTime = eventTime;
    m_notchWasOpenAtVoicePress = m_viewModel->stance() == NotchViewModel::Stance::open;
    if (m_music->now().isPlaying)
        m_ducker->duck();
    m_chime.play(HotkeyChime::press);
    if (defaults().boolValue(DefaultsKey::compactVoice))
        m_viewModel->close();
    else
        m_viewModel->open(false);
    if (mayRecordPointer())
        m_pointerTrail->begin();
    m_conversation->startPushToTalk(selection);
}

void AppDelegate::voiceSearchReleased(std::optional<double> eventTime)
{
    if (stopReplyVoiceKey(ReplyVoiceKey::search))
        return;
    if (!onboardingAllowsAssistantKey())
        return;
    m_ducker->restore();
    // The hold runs from the press to the confirmed release. It is the
    // key's own, taken between the desktop's times of its two events (to the
    // millisecond they are counted in) and the confirmation, however late
    // the events reached us: a busy moment would otherwise turn a tap into a
    // question. Without those times it is measured here; without a press
    // time it counts as long.
    bool spoken = true;
    if (m_voicePressedEventTime && eventTime)
        spoken = std::chrono::round<std::chrono::milliseconds>(
                     std::chrono::duration<double>(*eventTime - *m_voicePressedEventTime))
                     + GlobalHotkeyMonitor::releaseConfirmation
                 >= spokenQuestionHold;
    else if (m_voicePressedAt)
        spoken = clock().continuousNow() - *m_voicePressedAt >= spokenQuestionHold;
    m_voicePressedAt.reset();
    m_voicePressedEventTime.reset();
    qCInfo(lcAppDelegate) << "assistant key released:" << (spoken ? "a spoken question" : "a tap");
    if (spoken) {
        m_chime.play(HotkeyChime::release);
        if (std::optional<PointerGesture> gesture = m_pointerTrail->finish()) {
            auto pending = std::make_shared<PendingValue<PointerContext>>();
            m_conversation->setPointerContext(pending);
            PointerContextCapture::Services services{*m_services.displays, *m_privacyAccess,
                                                     *m_services.screenCapture, *m_services.windows,
                                                     *m_services.accessibility, QCoreApplication::applicationPid()};
            [[maybe_unused]] auto reading = readPointerContext(pending, std::move(services), std::move(*gesture));
        }
        m_conversation->stopPushToTalk();
        return;
    }
    // A tap: nothing is asked; a closed notch opens for a typed question.
    m_pointerTrail->cancel();
    m_conversation->rejectListening();
    if (!m_notchWasOpenAtVoicePress)
        m_viewModel->open(false);
}

QCoro::Task<void> AppDelegate::readPointerContext(std::shared_ptr<PendingValue<PointerContext>> pending,
                                                  PointerContextCapture::Services services, PointerGesture gesture)
{
    std::optional<PointerContext> context = co_await PointerContextCapture::capture(services, std::move(gesture));
    pending->settle(std::move(context));
}

void AppDelegate::dictationPressed()
{
    if (startReplyVoiceKey(ReplyVoiceKey::dictation))
        return;
    if (!onboardingAllowsDictationKey())
        return;
    if (m_productOnboarding->isVoicePracticeBlocked())
        return;
    if (requireAuthenticatedUser())
        startFunctionOnlyDictation();
}

void AppDelegate::startFunctionOnlyDictation()
{
    proactive().dismiss(false);
    if (!requireAuthenticatedUser())
        return;
    if (m_onboarding->isActive() || m_conversation->isMicBusy())
        return;
    if (m_music->now().isPlaying)
        m_ducker->duck();
    m_chime.play(HotkeyChime::press);
    qCInfo(lcAppDelegate) << "dictation key pressed";
    m_brackwel->start(DictationPasteTarget::capture(m_dictationDesktop, false));
}

void AppDelegate::dictationReleased()
{
    if (stopReplyVoiceKey(ReplyVoiceKey::dictation))
        return;
    if (!onboardingAllowsDictationKey())
        return;
    m_ducker->restore();
    if (m_brackwel->isListeningOrActivating()) {
        qCInfo(lcAppDelegate) << "dictation key released: listening ends";
        m_chime.play(HotkeyChime::release);
        m_brackwel->stop();
    }
}

bool AppDelegate::startReplyVoiceKey(ReplyVoiceKey key)
{
    if (!m_proactive || !m_proactive->replyDraft())
        return false;
    m_replyVoiceKeys.insert(key);
    ProactiveReplyVoice &reply = *m_proactive->replyVoice();
    if (reply.isListening() || reply.isWorking())
        return true;
    if (reply.isEditable) {
        m_replyVoiceOwner = key;
        reply.start(true);
    }
    return true;
}

bool AppDelegate::stopReplyVoiceKey(ReplyVoiceKey key)
{
    if (!m_replyVoiceKeys.remove(key))
        return false;
    if (m_replyVoiceOwner != key)
        return true;
    m_replyVoiceOwner.reset();
    if (m_proactive)
        m_proactive->replyVoice()->stop();
    return true;
}

SelectionWatcher::Reading AppDelegate::readSelection() const
{
    const SelectionReading reading = DictationPasteTarget::selectionSnapshot(m_dictationDesktop);
    SelectionWatcher::Reading result;
    switch (reading.kind) {
    case SelectionReading::Kind::unreadable:
        result.kind = SelectionWatcher::Reading::Kind::unreadable;
        return result;
    case SelectionReading::Kind::nothingSelected:
        result.kind = SelectionWatcher::Reading::Kind::nothingSelected;
        return result;
    case SelectionReading::Kind::selected:
        break;
    }
    if (!reading.target) {
        result.kind = SelectionWatcher::Reading::Kind::unreadable;
        return result;
    }
    result.kind = SelectionWatcher::Reading::Kind::selected;
    result.pid = reading.target->pid;
    result.selection = selectedText(*reading.target, reading.appName);
    return result;
}

SelectedText AppDelegate::selectedText(const DictationPasteTarget &target, const QString &appName)
{
    SelectedText selection;
    selection.id = QUuid::createUuid();
    selection.text = target.selection ? target.selection->text : QString();
    selection.appName = appName;
    selection.isEditable = target.selectionIsEditable;
    selection.target = std::make_shared<const DictationPasteTarget>(target);
    return selection;
}

namespace {

// The compose agent's failure as the selection bar tells them apart.
SelectionComposeError selectionComposeError(const BrackwelAgent::Error &error)
{
    if (const auto *agent = std::get_if<BrackwelAgent::AgentError>(&error)) {
        switch (agent->kind) {
        case BrackwelAgent::AgentError::Kind::signInRequired:
            return {SelectionComposeError::Kind::signInRequired, {}, false};
        case BrackwelAgent::AgentError::Kind::emptyResult:
            return {SelectionComposeError::Kind::emptyResult, {}, false};
        case BrackwelAgent::AgentError::Kind::requestFailed:
            return {SelectionComposeError::Kind::requestFailed, agent->message, false};
        }
    }
    if (const auto *transport = std::get_if<TransportError>(&error))
        return {SelectionComposeError::Kind::other, {}, transport->code == TransportError::cancelled};
    return {SelectionComposeError::Kind::other, {}, false};
}

// The title of a rewrite card's write-again button.
QString rewriteAgainLabel(const RewriteStyle &style)
{
    const std::optional<RewriteTone> tone = style.toneValue();
    if (!tone)
        return QStringLiteral("try again");
    switch (*tone) {
    case RewriteTone::funny:
        return QStringLiteral("nah..funnier");
    case RewriteTone::professional:
        return QStringLiteral("rewrite");
    case RewriteTone::bro:
        return QStringLiteral("nah bro..again");
    }
    return QStringLiteral("try again");
}

// A card of a selection's summary or rewrite.
ProactiveCandidate selectionCard(const QString &source)
{
    ProactiveCandidate card;
    card.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    card.kind = ProactiveKind::selection;
    card.source = source;
    card.title = QStringLiteral("Summary");
    card.expires = QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::UTC);
    return card;
}

} // namespace

bool AppDelegate::selectionAssistIsEnabled() const
{
    const bool practice = m_productOnboarding->isPresented()
                          && m_productOnboarding->stage() == ProductOnboardingStage::selectionRewrite;
    return (practice || defaults().boolValue(DefaultsKey::selectionActions))
           && defaults().boolValue(DefaultsKey::notchEnabled) && isSignedIn()
           && (practice || !m_productOnboarding->isPresented()) && !m_onboarding->isActive();
}

bool AppDelegate::selectionAssistCanPresent() const
{
    return m_viewModel->stance() == NotchViewModel::Stance::resting && !(m_proactive && m_proactive->current())
           && !m_brackwel->isActive() && !m_systemHUD->reading() && !m_onboarding->isActive()
           && !m_viewModel->onboardingNarrationActive() && !m_conversation->isMicBusy()
           && !m_conversation->isStreaming()
           && m_conversation->speech()->outputPhase() != SpeechOutputPhase::speaking
           && m_proactiveSpeech->outputPhase() == SpeechOutputPhase::idle && !m_voicePressedAt;
}

void AppDelegate::configureSelectionAssist()
{
    const QPointer<AppDelegate> self(this);
    SelectionWatcher &watcher = *m_selectionWatcher;
    SelectionAssistController &bar = *m_selectionAssist;
    watcher.isEnabled = [self] { return self && self->defaults().boolValue(DefaultsKey::selectionActions); };
    watcher.onChange = [self](const std::optional<SelectedText> &selection, bool offer) {
        if (self)
            self->m_selectionAssist->selectionChanged(selection, offer);
    };
    bar.isEnabled = [self] { return self && self->selectionAssistIsEnabled(); };
    bar.canPresent = [self] { return self && self->selectionAssistCanPresent(); };
    bar.open = [self] {
        if (self)
            self->m_viewModel->open(true);
    };
    bar.close = [self] {
        if (self)
            self->m_viewModel->close();
    };
    bar.askKeyLabel = [self] {
        const std::optional<HotkeyTrigger> trigger =
            self ? HotkeyTriggers::fromRawValue(
                       self->defaults().stringValue(DefaultsKey::voiceSearchTrigger).value_or(QString()))
                 : std::nullopt;
        return HotkeyTriggers::shortLabel(trigger.value_or(HotkeyTrigger::leftControl));
    };
    bar.compose = [self](QString instruction, SelectedText selection,
                         CancellationHandle cancel) -> QCoro::Task<SelectionComposeResult> {
        if (!self)
            co_return std::unexpected(SelectionComposeError{SelectionComposeError::Kind::other, {}, true});
        const DictationWritingStyle style = selection.isEditable && selection.target
                                                ? selection.target->writingStyle
                                                : DictationWritingStyle::standard;
        auto request = BrackwelAgent::compose(std::move(instruction), selection.text, style,
                                              QPointer<AuthStore>(self->m_auth.get()), seconds(20), cancel);
        const std::expected<QString, BrackwelAgent::Error> composed = co_await std::move(request);
        if (!composed)
            co_return std::unexpected(selectionComposeError(composed.error()));
        co_return *composed;
    };
    bar.onSummary = [self](const QString &summary, const SelectedText &selection) {
        if (self)
            self->showSelectionSummary(summary, selection);
    };
    bar.onRewriteReady = [self](const QString &text, const SelectedText &selection, const RewriteStyle &style) {
        if (self)
            self->showSelectionRewrite(text, selection, style);
    };
    bar.onAsk = [self](const SelectedText &selection) {
        if (!self || !self->requireAuthenticatedUser())
            return;
        self->m_conversation->speech()->stopSpeaking();
        self->proactive().dismiss(false);
        self->m_brackwel->cancel(true);
        self->m_chime.play(HotkeyChime::press);
        self->m_viewModel->open(false);
        self->m_conversation->askAboutSelection(selection);
    };
    // The bar's spoken rewrites glow with the rewrite voice's levels.
    bar.setVoiceLevels(m_rewriteVoice->inputLevels());
    bar.startVoice = [self](SelectionAssistController::TextCallback onPartial,
                            SelectionAssistController::TextCallback onFinal,
                            SelectionAssistController::TextCallback onError) {
        if (!self)
            return;
        self->m_conversation->speech()->stopSpeaking();
        SpeechService *voice = self->m_rewriteVoice.get();
        QObject::disconnect(self->m_rewriteVoicePartials);
        self->m_rewriteVoicePartials = QObject::connect(
            voice, &SpeechService::partialTranscriptChanged, self,
            [voice, onPartial] { onPartial(voice->partialTranscript()); }, Qt::QueuedConnection);
        self->m_chime.play(HotkeyChime::press);
        voice->startDictation(
            true, false,
            [self, onFinal](QString transcript) {
                QTimer::singleShot(0, self, [self, onFinal, transcript] {
                    if (self)
                        QObject::disconnect(self->m_rewriteVoicePartials);
                    onFinal(transcript);
                });
            },
            [self, onError](QString message) {
                QTimer::singleShot(0, self, [self, onError, message] {
                    if (self)
                        QObject::disconnect(self->m_rewriteVoicePartials);
                    onError(message);
                });
            });
    };
    bar.stopVoice = [self](bool deliverPartial) {
        if (!self)
            return;
        if (!deliverPartial)
            QObject::disconnect(self->m_rewriteVoicePartials);
        self->m_rewriteVoice->stopDictation(deliverPartial);
    };
    m_conversation->onSelectionContextUsed = [self](const QUuid &id) {
        if (self)
            self->m_selectionAssist->usedID = id;
    };
    m_productOnboarding->onRewritePracticeSelection = [self](const std::optional<DictationPasteTarget> &target) {
        if (!self)
            return;
        self->m_rewritePracticeSelection.cancel();
        self->m_rewritePracticeSelection = self->clock().schedule(seconds(0.15), self, [self, target] {
            if (!self)
                return;
            std::optional<SelectedText> selection;
            if (target)
                selection = selectedText(*target, QStringLiteral("Tessaline"));
            self->m_selectionAssist->selectionChanged(selection, true);
        });
    };
}

void AppDelegate::showSelectionSummary(const QString &summary, const SelectedText &selection)
{
    m_conversation->speech()->stopSpeaking();
    const QString trimmed = summary.trimmed();
    if (trimmed.isEmpty())
        return;
    ProactiveCoordinator &cards = proactive();
    cards.dismiss(false);
    cards.replaceAction = nullptr;
    cards.rerollLabel.reset();
    cards.rerollAction = nullptr;
    const QPointer<AppDelegate> self(this);
    cards.askAction = [self, selection, trimmed](QString question) {
        SelectedText withSummary = selection;
        withSummary.summary = trimmed;
        if (!self || !self->requireAuthenticatedUser())
            return;
        self->m_conversation->speech()->stopSpeaking();
        self->m_brackwel->cancel(true);
        self->m_viewModel->open(false);
        self->m_conversation->ask(question, withSummary);
    };
    cards.presentResult(selectionCard(QStringLiteral("Selected text")), trimmed);
    cards.speakSummary(trimmed);
}

void AppDelegate::showSelectionRewrite(const QString &text, const SelectedText &selection, const RewriteStyle &style)
{
    const QString label = rewriteAgainLabel(style);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    ProactiveCoordinator &cards = proactive();
    cards.dismiss(false);
    const QPointer<AppDelegate> self(this);
    cards.replaceAction = [self, selection](QString replacement) -> QCoro::Task<bool> {
        const std::shared_ptr<const DictationPasteTarget> target = selection.target;
        if (!target)
            co_return false;
        if (self && target->pid == QCoreApplication::applicationPid() && target->selection)
            co_return self->m_productOnboarding->replaceRewritePracticeText(replacement, *target->selection);
        auto replacing = target->replaceSelection(std::move(replacement), true);
        const bool replaced = co_await std::move(replacing);
        co_return replaced;
    };
    cards.rerollLabel = label;
    cards.rerollAction = [self, selection, style](QString previous) -> QCoro::Task<std::expected<QString, QString>> {
        if (!self)
            co_return std::unexpected(QStringLiteral("Something went wrong. Try relaunching the app."));
        auto again = self->m_selectionAssist->rewriteAgain(style, selection, std::move(previous));
        const SelectionComposeResult written = co_await std::move(again);
        if (!written)
            co_return std::unexpected(written.error().shownMessage());
        co_return *written;
    };
    cards.askAction = nullptr;
    cards.presentResult(selectionCard(QStringLiteral("Rewrite")), trimmed);
}

void AppDelegate::applySelectionAssistSetting()
{
    if (defaults().boolValue(DefaultsKey::notchEnabled) && isSignedIn() && notchInteractionAllowed()
        && defaults().boolValue(DefaultsKey::selectionActions)) {
        m_selectionWatcher->start();
        return;
    }
    m_selectionWatcher->stop();
    m_selectionAssist->hide(true);
}

void AppDelegate::configureGuide(std::function<void()> raisePanel)
{
    const QPointer<AppDelegate> self(this);
    m_guideVoice = std::make_unique<SpeechService>(*m_speechEngines);
    auto services = std::make_unique<GuidedTaskController::Services>(GuidedTaskController::Services{
        .clock = clock(),
        .input = *m_services.input,
        .accessibility = *m_services.accessibility,
        .targeting = std::make_shared<ScreenTargeting>(ScreenTargeting::Services{
            *m_services.accessibility,
            [self] {
                return self
                       && self->m_privacyAccess->status(Platform::PrivacyAccess::Kind::accessibility)
                              == Platform::PrivacyAccess::Status::granted;
            },
            // The topmost shown window under the point, of another program.
            [self](QPointF point) -> std::optional<qint64> {
                if (!self)
                    return std::nullopt;
                const auto stack = self->m_services.windows->windowStack().bottomToTop;
                for (auto client = stack.rbegin(); client != stack.rend(); ++client)
                    if (!client->isHidden && client->frame && client->frame->contains(point) && client->pid
                        && *client->pid != QCoreApplication::applicationPid())
                        return client->pid;
                return std::nullopt;
            },
            [] {
                QList<QRectF> frames;
                for (const QScreen *screen : QGuiApplication::screens())
                    frames << screen->geometry();
                return frames;
            }}),
    });
    services->capture = [self](int longEdge, std::optional<quint32> display) -> QCoro::Task<std::optional<ScreenCapture>> {
        if (!self)
            co_return std::nullopt;
        auto capturing = self->m_screenCapture->capture(longEdge, display);
        std::optional<ScreenCapture> captured = co_await std::move(capturing);
        co_return captured;
    };
    services->screenRecordingGranted = [self] {
        return self
               && self->m_privacyAccess->status(Platform::PrivacyAccess::Kind::screenRecording)
                      == Platform::PrivacyAccess::Status::granted;
    };
    services->inputMonitoringGranted = [self] {
        return self
               && self->m_privacyAccess->status(Platform::PrivacyAccess::Kind::inputMonitoring)
                      == Platform::PrivacyAccess::Status::granted;
    };
    services->offerInputMonitoring = [self] {
        if (self)
            self->m_permissionHelper->offer(PermissionSetupKind::inputMonitoring);
    };
    services->speak = [self](const QString &text, AuthStore *auth) {
        if (self)
            self->m_guideVoice->speak(text, auth);
    };
    services->stopSpeaking = [self] {
        if (self)
            self->m_guideVoice->stopSpeaking();
    };
    services->showOverlay = [self, raisePanel](const QRectF &frame) {
        if (!self)
            return;
        self->m_guideOverlay = std::make_unique<OverlayWindow>(*self->m_services.windows, frame.toAlignedRect());
        self->m_guideOverlay->setInitialProperties(
            {{QStringLiteral("state"), QVariant::fromValue(&GuidedTaskController::shared().state())}});
        self->m_guideOverlay->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tessaline/ScreenAwareness/GuideOverlayView.qml")));
        if (self->m_guideOverlay->status() == QQuickView::Error)
            qCWarning(lcAppDelegate) << "guide overlay:" << self->m_guideOverlay->errors();
        self->m_guideOverlay->present();
        raisePanel();
    };
    services->hideOverlay = [self] {
        if (self)
            self->m_guideOverlay.reset();
    };
    GuidedTaskController::shared().configure(std::move(services));
}

void AppDelegate::configureNotetaker()
{
    const QPointer<AppDelegate> self(this);
    // The notetaker exists from here on; its meeting wiring plugs in here.
    Notetaker &meetings = notetaker();
    // The meeting tools are offered while a meeting note is stored.
    m_conversation->hasMeetingNotes = [self] { return self && !self->meetingNotes().notes().isEmpty(); };
    // A meeting-note link opens its note on the settings window's notes page.
    MeetingNotesLink::open() = [self](const QUuid &note) {
        if (self)
            self->openSettings(QStringLiteral("notes"), MeetingNote::idText(note));
    };
    ProactiveCoordinator &cards = proactive();
    cards.setNotetaker(&meetings);
    cards.takeNotes = [self](const MeetingApp &app, const std::optional<QString> &title) {
        if (self)
            [[maybe_unused]] auto taking = self->takeNotes(app, title);
    };
    cards.openNotes = [self](const std::optional<QUuid> &note) {
        if (self)
            self->openSettings(QStringLiteral("notes"),
                               note ? std::optional<QString>(MeetingNote::idText(*note)) : std::nullopt);
    };
    meetings.onMeetingDetected = [self](const MeetingApp &app) {
        if (!self)
            return;
        ProactiveCoordinator &engine = self->proactive();
        if (engine.isAvailable && engine.isAvailable())
            engine.presentMeetingDetected(app, engine.currentEventTitle(self->clock().wallNow()));
    };
    meetings.onMeetingEnded = [self](const MeetingApp &) {
        if (self)
            self->proactive().meetingEnded();
    };
    meetings.onNotesFinished = [self](const MeetingNote &note) {
        if (self)
            self->proactive().presentNotesReady(note);
    };
    meetings.updateDetection();
}

QCoro::Task<void> AppDelegate::takeNotes(MeetingApp app, std::optional<QString> title)
{
    const QPointer<AppDelegate> self(this);
    co_await notetaker().start(std::move(app), std::move(title));
    if (self && self->notetaker().phase() == Notetaker::Phase::recording)
        self->proactive().presentNotetakerLive(true);
}

// Hotkeys, the display and dictated questions.

void AppDelegate::applyHotkeySetting()
{
    const bool enabled = defaults().boolValue(DefaultsKey::hotkeyEnabled);
    m_hotkey->dictationTrigger =
        HotkeyTriggers::fromRawValue(defaults().stringValue(DefaultsKey::dictationTrigger).value_or(QString()))
            .value_or(HotkeyTrigger::fn);
    m_hotkey->voiceSearchTrigger =
        HotkeyTriggers::fromRawValue(defaults().stringValue(DefaultsKey::voiceSearchTrigger).value_or(QString()))
            .value_or(HotkeyTrigger::leftControl);
    if (enabled && defaults().boolValue(DefaultsKey::notchEnabled) && isSignedIn() && notchInteractionAllowed()) {
        m_hotkey->start();
        applySelectionAssistSetting();
        return;
    }
    m_ducker->restore();
    m_brackwel->cancel(true);
    m_hotkey->stop();
    applySelectionAssistSetting();
}

void AppDelegate::applySystemHUDSetting()
{
    m_systemHUD->volumeEnabled = defaults().boolValue(DefaultsKey::volumeHUDEnabled);
    m_systemHUD->brightnessEnabled = defaults().boolValue(DefaultsKey::brightnessHUDEnabled);
    if (defaults().boolValue(DefaultsKey::notchEnabled) && isSignedIn()
        && (m_systemHUD->volumeEnabled || m_systemHUD->brightnessEnabled))
        m_systemHUD->start();
    else
        m_systemHUD->stop();
}

void AppDelegate::searchFromBrackwel(const QString &text)
{
    if (!requireAuthenticatedUser())
        return;
    const QString question = text.trimmed();
    if (question.isEmpty())
        return;
    m_ducker->restore();
    m_brackwel->cancel(true);
    m_conversation->cancel();
    m_conversation->setInputText(question);
    m_conversation->markInteraction();
    m_viewModel->open(false);
    if (m_window)
        m_window->makeKeyAndOrderFront();
    m_conversation->send(false);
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

// The screen glow.

void AppDelegate::showScreenGlow()
{
    if (m_screenGlow->window())
        return;
    m_screenGlow->show();
    // Above the other applications, below the notch.
    if (m_screenGlow->window() && m_window && m_window->isVisible())
        m_window->raise();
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

// Calendar consent.

QString AppDelegate::calendarFolderPlace(const QString &folder)
{
    QString shown = QDir::cleanPath(folder);
    const QString home = QDir::homePath();
    if (shown == home || shown.startsWith(home + QLatin1Char('/')))
        shown = QLatin1Char('~') + shown.mid(home.size());
    return shown;
}

QString AppDelegate::calendarAccessInformativeText(const QString &folder)
{
    return QStringLiteral("Tessaline reads your events and adds the ones you save to the calendar files in %1.")
        .arg(calendarFolderPlace(folder));
}

QCoro::Task<bool> AppDelegate::askForCalendarAccess(QPointer<AppDelegate> self, QString informativeText)
{
    // Tessaline's own consent stands where the system would ask: the user's
    // answer is remembered by the calendar store.
    if (!self || !self->m_services.runModalAlert)
        co_return false;
    const int choice = self->m_services.runModalAlert(
        {ModalAlert::Style::informational, calendarAccessMessage, informativeText,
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
        NotchContentModel::Collaborators{clock(), defaults(), *m_analytics, *m_services.windows,
                                         m_services.fileManager.get()},
        [self] {
            if (!self)
                return;
            self->m_viewModel->close();
            self->openSettings();
        });
    m_window->allowsKey = [self] { return !self || self->panelMayBecomeKey(); };
    // The end of the launch's timeline: the panel's first frame on the
    // screen, timed on the render thread as it is swapped.
    auto firstFrameSeen = std::make_shared<std::atomic_bool>(false);
    connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [this, firstFrameSeen] {
        if (firstFrameSeen->exchange(true))
            return;
        const QString stamp = sinceExecStamp();
        QMetaObject::invokeMethod(this, [this, stamp] {
            qCInfo(lcAppDelegate).noquote().nospace()
                << stamp << "the notch drew its first frame, "
                << QMetaEnum::fromType<NotchViewModel::Stance>().valueToKey(int(m_viewModel->stance()));
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    m_viewModel->quitFeedback()->onCancel = [self] {
        if (self)
            self->m_viewModel->close();
    };
    m_viewModel->quitFeedback()->send = [self](QString note, CancellationHandle cancel) {
        return sendQuitFeedback(self, std::move(note), std::move(cancel));
    };
    // Quitting from the card takes the same termination steps as the menu.
    m_viewModel->quitFeedback()->terminate = [self] {
        if (self)
            self->terminate();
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
    // The machine going to sleep, and the displays going dark without it.
    connect(m_services.systemEvents.get(), &Platform::SystemEvents::willSleep, this, &AppDelegate::systemWentToSleep);
    connect(m_services.systemEvents.get(), &Platform::SystemEvents::screensDidSleep, this,
            &AppDelegate::systemWentToSleep);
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
    m_ducker->restore();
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

void AppDelegate::applyGoogleSignInEndpoints()
{
    const std::optional<QUrl> standIn = AppConfig(defaults()).googleOAuthBaseURL();
    m_auth->googleEndpoints = standIn ? GoogleOAuthEndpoints::at(*standIn) : GoogleOAuthEndpoints::production();
}

bool AppDelegate::panelMayBecomeKey() const
{
    // The card's note is typed into the panel.
    if (m_viewModel->quitFeedback()->isPresented())
        return true;
    // The selection bar and a result that can replace the selection act on
    // the other application's selection, which keeps the keyboard.
    if (m_selectionAssist->phaseKind() != SelectionAssistPhaseKind::hidden)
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
    // Dictation, a card, the selection bar or an onboarding moment leave the
    // keyboard with the application below.
    const bool holdsNotch = m_brackwel->isActive() || (m_proactive && m_proactive->current())
                            || m_selectionAssist->phaseKind() != SelectionAssistPhaseKind::hidden || onboardingHolds;
    if (holdsNotch)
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
    if (m_selectionAssist->phaseKind() != SelectionAssistPhaseKind::hidden)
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
