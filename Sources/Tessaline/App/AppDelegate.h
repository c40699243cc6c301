#pragma once

#include "Platform/PrivacyAccess.h"
#include "Platform/PrivacyPanes.h"
#include "Platform/CalendarStore.h"
#include "Platform/Workspace.h"
#include "Tessaline/App/AppServices.h"
#include "Tessaline/App/EscapeMonitors.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Settings/ProductOnboardingStage.h"
#include "Tessaline/App/LaunchAtLogin.h"
#include "Tessaline/Core/PendingValue.h"
#include "Tessaline/Features/Hotkey/HotkeyChime.h"
#include "Tessaline/Features/ScreenAwareness/PointerContext.h"
#include "Tessaline/Features/ScreenAwareness/PointerContextCapture.h"
#include "Tessaline/Features/ScreenAwareness/PointerTrail.h"
#include "Tessaline/Notch/NotchViewModel.h"
#include "Tessaline/Notch/OverlaySpace.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

class QQuickView;

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Notetaker/MeetingApps.h"
#include "Tessaline/Features/BrackwelDictation/DictationPasteTarget.h"
#include "Tessaline/Features/Selection/SelectionAssistModel.h"
#include "Tessaline/Features/Selection/SelectionWatcher.h"

#include <memory>
#include <optional>

namespace Tessaline {

namespace Platform {
class DesktopPrivacyAccess;
class DesktopPrivacyPanes;
class Geocoder;
} // namespace Platform

class BrackwelDictationViewModel;
class CaretLocator;
class CaretPillController;
class Connectivity;
class ConversationViewModel;
class DiagnosticsReporter;
class FileIndex;
class FocusTimerManager;
class GlobalHotkeyMonitor;
class HttpSession;
class ImmersiveSettingsController;
class SettingsWebHost;
class ImageGenerating;
class GoogleConnection;
class KeychainStore;
class LocalCleanupRuntime;
class OwnKeystrokes;
class LocalDictationSetup;
class LocalSpeechModels;
class MCPManager;
class ParakeetRuntime;
struct SpeechEngines;
class ProactiveArrivalChime;
class MemoryStore;
class CalendarService;
class MenuBarExtra;
class MusicManager;
class NotchWindow;
class MeetingNotesStore;
class Notetaker;
class OnboardingAccount;
class OnboardingAudioLibrary;
class OnboardingMusicPlayer;
class OnboardingNarrationPlayer;
class OnboardingUpdater;
class OutsideClickMonitor;
class PermissionSetupHelper;
class PermissionsOnboarding;
class OverlayWindow;
class PointerTrail;
class ScreenCaptureService;
class ProactiveCoordinator;
class ProductAnalytics;
class ProductOnboarding;
class ScreenGlowController;
class SelectionAssistController;
class SelectionWatcher;
class SpeechService;
class SpotlightOverlayController;
class SystemHUDMonitor;
class TdtRuntime;
class TopEdgeClickMonitor;
class SetupStatusReporter;
class UpdateController;
class UpdateFramework;
class VolumeDucker;
class WeatherService;

// Creates and owns every long-lived object of the application, in a fixed
// order, for the life of the process. Construction only builds; nothing is
// started, shown or subscribed until applicationDidFinishLaunching().
// Components never call the delegate: they expose callbacks that the
// delegate fills with closures holding a QPointer to it.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // The consent prompt shown the first time the calendars are used.
    static inline const QString calendarAccessMessage = QStringLiteral("Allow Tessaline to use your calendars?");
    // Names the calendars folder, written from the home folder ("~/…").
    [[nodiscard]] static QString calendarAccessInformativeText(const QString &folder);
    // The same, where the calendars are the desktop's own.
    static inline const QString desktopCalendarsAccessInformativeText =
        QStringLiteral("Tessaline reads your events and adds the ones you save to your desktop's calendars.");
    // What the onboarding's calendar choice says the local calendar is,
    // once it may be used: the desktop's calendars, else the folder
    // ("~/…").
    static inline const QString desktopCalendarsPlace = QStringLiteral("Your desktop's calendars");
    [[nodiscard]] static QString calendarFolderPlace(const QString &folder);
    static inline const QString calendarAccessAllow = QStringLiteral("Allow");
    static inline const QString calendarAccessDeny = QStringLiteral("Don’t Allow");
    // The consent prompts for the microphone and for speech recognition,
    // with the same two buttons.
    static inline const QString microphoneAccessMessage = QStringLiteral("Allow Tessaline to use the microphone?");
    static inline const QString speechAccessMessage =
        QStringLiteral("Allow Tessaline to turn your speech into text on this computer?");

    // A first-run onboarding that closes offers the week ahead this much later.
    static constexpr Duration weekAheadOfferDelay = std::chrono::milliseconds(1500);
    // The settings window opens this much after the onboarding completes.
    static constexpr Duration settingsAfterOnboardingDelay = std::chrono::milliseconds(120);
    // The spotlight's highlight of a region the answer points at, and of
    // the region the user pointed at; the fade of the latter.
    static constexpr Duration highlightRegionDuration = std::chrono::seconds(5);
    static constexpr Duration pointedHighlightDuration = std::chrono::seconds(10);
    static constexpr Duration pointedHighlightFade = std::chrono::milliseconds(600);
    // From the launch splash's end to handing the memory it held back.
    static constexpr std::chrono::milliseconds splashReleaseDelay{2000};
    // From the notch's closing to handing back what its open face held (a
    // long answer's document and layout among it).
    static constexpr std::chrono::milliseconds closedReleaseDelay{2000};

    explicit AppDelegate(AppServices services, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence: hardware, launch at login, preferences, menu, …
    void applicationDidFinishLaunching();
    // The application became active: a window of ours other than the notch
    // panel and the screen glow took the keyboard.
    void applicationDidBecomeActive();
    // The application is about to end: stop what must be stopped.
    void applicationWillTerminate();
    // Closing the last window never ends the application.
    [[nodiscard]] bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    // The application was launched again while it runs.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // Menu actions.
    // The settings window, at a page (none: the one last shown) with a note.
    void openSettings(const std::optional<QString> &page = std::nullopt,
                      const std::optional<QString> &note = std::nullopt);
    // The settings window's hook for a connected-app result: asked as a
    // typed question once no answer streams (looked at every 0.25 s), for
    // the account signed in when it arrived; the user's input and
    // attachments stay.
    static QCoro::Task<void> askManagedResult(QPointer<AppDelegate> self, QString text);
    static constexpr Duration managedResultPoll = std::chrono::milliseconds(250);
    // The settings window while it is open.
    [[nodiscard]] QWidget *settingsWindow() const { return m_settingsWindow.data(); }
    void showProductTour();
    void checkForUpdates();
    void toggleNotch();
    void relaunch();
    void requestQuit();

    // True when the machine qualifies; otherwise shows the refusal alert,
    // asks the application to terminate and answers false.
    bool verifyHardware();
    // The screen the notch is placed on; nothing without screens.
    [[nodiscard]] std::optional<Platform::DisplayInfo> notchScreen() const;

    // The machine is going to sleep (or its screens are).
    void systemWentToSleep();

    // Whether the user may use the assistant now: signed in, and not held
    // back by a pending onboarding. May close the notch or bring the
    // onboarding forward.
    bool requireAuthenticatedUser();
    // Apply the hotkey and the volume and brightness display preferences.
    void applyHotkeySetting();
    void applySystemHUDSetting();
    // A dictated text asked of the assistant.
    void searchFromBrackwel(const QString &text);
    // Dictates into the application in front, its paste target captured now.
    void startFunctionOnlyDictation();
    // A hold of the assistant key at least this long is a spoken question;
    // a shorter one is a tap.
    static constexpr Duration spokenQuestionHold = std::chrono::milliseconds(350);

    // Escape: one step back out of whatever the notch does. The monitors
    // queue handleEscape() on the event loop.
    void installEscapeMonitors();
    void removeEscapeMonitors();
    [[nodiscard]] bool hasEscapeMonitors() const { return m_escapeMonitors.isInstalled(); }
    void handleEscape();
    // Stops spoken output when there is any; whether it did.
    bool silenceSpeechForEscape();

    // The glow around the screen while it is read: shown over the display
    // under the pointer, below the notch.
    void showScreenGlow();

    // The setup status (onboarding completion, permissions) to the backend.
    void reportSetupStatus();

    [[nodiscard]] Clock &clock() { return *m_services.clock; }
    [[nodiscard]] Preferences &defaults() { return *m_services.defaults; }
    [[nodiscard]] const Preferences &defaults() const { return *m_services.defaults; }
    [[nodiscard]] LaunchAtLogin &launchAtLogin() { return m_launchAtLogin; }
    [[nodiscard]] MenuBarExtra *menuBar() const { return m_menuBar.get(); }
    [[nodiscard]] bool didRestoreAuthentication() const { return m_didRestoreAuthentication; }
    [[nodiscard]] bool firstRunSetupOpen() const { return m_firstRunSetupOpen; }
    [[nodiscard]] ProductAnalytics &analytics() const { return *m_analytics; }
    [[nodiscard]] NotchViewModel &viewModel() const { return *m_viewModel; }
    [[nodiscard]] NotchWindow *window() const { return m_window.get(); }
    [[nodiscard]] TopEdgeClickMonitor &topEdgeClicker() const { return *m_topEdgeClicker; }
    [[nodiscard]] OutsideClickMonitor &outsideClicker() const { return *m_outsideClicker; }
    // What the notch observes.
    [[nodiscard]] ConversationViewModel &conversation() const { return *m_conversation; }
    [[nodiscard]] MusicManager &music() const { return *m_music; }
    [[nodiscard]] SpeechService &proactiveSpeech() const { return *m_proactiveSpeech; }
    [[nodiscard]] VolumeDucker &ducker() const { return *m_ducker; }
    [[nodiscard]] BrackwelDictationViewModel &brackwel() const { return *m_brackwel; }
    // Where dictated text goes (the desktop every paste target works
    // through) and the pill beside the caret while dictating.
    [[nodiscard]] const std::shared_ptr<DictationPasteTarget::Desktop> &dictationDesktop() const
    {
        return m_dictationDesktop;
    }
    [[nodiscard]] CaretPillController &caretPill() const { return *m_caretPill; }
    [[nodiscard]] PermissionsOnboarding &onboarding() const { return *m_onboarding; }
    [[nodiscard]] ProductOnboarding &productOnboarding() const { return *m_productOnboarding; }
    // The onboarding's window, once it is built.
    [[nodiscard]] QWindow *onboardingWindow() const { return m_onboardingWindow.data(); }
    // What Tessaline may use, the places where the user changes it, and the
    // guide panel beside the desktop's settings.
    [[nodiscard]] Platform::PrivacyAccess &privacyAccess() const;
    [[nodiscard]] Platform::PrivacyPanes &privacyPanes() const;
    [[nodiscard]] PermissionSetupHelper &permissionHelper() const { return *m_permissionHelper; }
    [[nodiscard]] GlobalHotkeyMonitor &hotkey() const { return *m_hotkey; }
    [[nodiscard]] SystemHUDMonitor &systemHUD() const { return *m_systemHUD; }
    [[nodiscard]] SelectionAssistController &selectionAssist() const { return *m_selectionAssist; }
    [[nodiscard]] SpotlightOverlayController &spotlight() const { return *m_spotlight; }
    [[nodiscard]] ScreenGlowController &screenGlow() const { return *m_screenGlow; }
    [[nodiscard]] PointerTrail &pointerTrail() const { return *m_pointerTrail; }
    [[nodiscard]] ScreenCaptureService &screenCapture() const { return *m_screenCapture; }
    [[nodiscard]] UpdateController &updates() const { return *m_updates; }
    [[nodiscard]] MCPManager &mcp() const { return *m_mcp; }
    [[nodiscard]] DiagnosticsReporter &diagnostics() const { return *m_diagnostics; }
    [[nodiscard]] HotkeyChime &chime() { return m_chime; }
    // Made on first use, then kept.
    [[nodiscard]] ProactiveCoordinator &proactive();
    [[nodiscard]] Notetaker &notetaker();
    [[nodiscard]] bool hasProactive() const { return m_proactive != nullptr; }
    [[nodiscard]] bool hasNotetaker() const { return m_notetaker != nullptr; }
    static QCoro::Task<void> prepareAccurateRecognizer(QPointer<AppDelegate> self);
    // Every stored meeting note, loaded on first use.
    [[nodiscard]] MeetingNotesStore &meetingNotes();
    // The shared HTTP session of the main thread.
    [[nodiscard]] HttpSession &http() { return *m_http; }
    [[nodiscard]] SetupStatusReporter &setupStatusReporter() { return *m_setupStatusReporter; }
    // The application's one account session.
    [[nodiscard]] AuthStore &auth() const { return *m_auth; }
    // The one keychain store and the one connectivity monitor, made on first use.
    [[nodiscard]] KeychainStore &keychainStore();
    [[nodiscard]] Connectivity &connectivity();
    // The user's own Google connection, made with the account session; the
    // account session can sign in through it.
    [[nodiscard]] GoogleConnection &googleConnection() const { return *m_googleConnection; }
    // The on-device speech models and the accurate recogniser over them,
    // shared by every user of the voice, made on first use.
    [[nodiscard]] LocalSpeechModels &speechModels();
    [[nodiscard]] TdtRuntime &accurateRecognizer();
    // The streaming recogniser, the dictation models' preparation, and the
    // engines every speech service runs on (made once, before the first
    // speech service).
    [[nodiscard]] ParakeetRuntime &streamingRecognizer() const { return *m_streamingRecognizer; }
    [[nodiscard]] LocalCleanupRuntime &cleanupRuntime() const { return *m_cleanupRuntime; }
    [[nodiscard]] LocalDictationSetup &localDictationSetup() const { return *m_localDictationSetup; }
    [[nodiscard]] const SpeechEngines &speechEngines() const { return *m_speechEngines; }

    // Ends the application: the termination steps, then the event loop with
    // status 0. Also what a termination request of the system (SIGTERM) does.
    void terminate();

private:
    // Each builds and wires one room's objects (Assemblies.h).
    friend struct CalendarAssembly;
    friend struct SpeechAssembly;
    friend struct AccountAssembly;
    friend struct ConversationAssembly;
    friend struct MediaAssembly;
    friend struct ProactiveAssembly;
    friend struct DictationAssembly;
    friend struct OnboardingAssembly;
    friend struct HotkeyAssembly;
    friend struct SystemHUDAssembly;
    friend struct NotchAssembly;
    friend struct SelectionAssembly;
    friend struct SettingsAssembly;
    friend struct ScreenAwarenessAssembly;
    friend struct NotetakerAssembly;

    // Where the pointer is (global logical pixels), for the caret pill and
    // the screen glow: the services' answer, else Qt's cursor.
    [[nodiscard]] std::function<QPointF()> pointer() const;
    [[nodiscard]] bool canPresentQuitFeedback() const;
    // The panel's key rule.
    [[nodiscard]] bool panelMayBecomeKey() const;
    [[nodiscard]] bool isSignedIn() const;
    // The account session at launch and whenever its state changes.
    QCoro::Task<void> restoreAuthenticationAtLaunch();
    static QCoro::Task<bool> askForCalendarAccess(QPointer<AppDelegate> self, QString informativeText);
    static QCoro::Task<bool> askForPrivacyConsent(QPointer<AppDelegate> self, Platform::PrivacyAccess::Kind kind);
    // The quit card's send: the note as a feedback draft of the signed-in account.
    static QCoro::Task<void> sendQuitFeedback(QPointer<AppDelegate> self, QString note, CancellationHandle cancel);

    void accountStateChanged(const AuthStore::State &state);
    QCoro::Task<void> synchronizeAfterSignIn();
    void lockForAuthentication();
    // Asks a signed-out user to sign in: in the notch, through its Google
    // sign-in, once the onboarding is done and while the notch is on; else
    // at the onboarding's welcome stage, the sign-in gate.
    void requireSignIn();
    // The notch's Google sign-in, brought forward: the panel shown and the
    // notch open on it. It folds the notch away when it ends.
    void showGoogleSignIn();
    void showLaunchSplash();
    // Makes the name the user gave here and the profile's name agree, and
    // starts a synchronisation of the account's preferences.
    QCoro::Task<void> synchronizeProfileName(std::optional<QString> preferredFirstName,
                                             std::optional<QString> preferredLastName);
    [[nodiscard]] bool notchInteractionAllowed() const;
    // Follows the onboarding's presentation and stage into the notch.
    void onboardingPresentationChanged(bool presented, ProductOnboardingStage stage);
    // The onboarding's presented flag changed: the week ahead is offered
    // after a first-run onboarding.
    void onboardingPresentedChanged(bool presented);
    QCoro::Task<void> offerWeekAhead();
    // The onboarding was completed (or its sign-in gate closed).
    void onboardingDidComplete();
    // A window of ours took the keyboard or let it go.
    void focusWindowChanged(QWindow *window);

    // A card's voice starts or ends a capture.
    void cardVoiceCaptureChanged(bool starting);
    [[nodiscard]] bool proactiveShouldPreempt() const;
    [[nodiscard]] bool proactiveIsAvailable() const;
    [[nodiscard]] bool systemHUDCanEngage() const;
    // The onboarding's window and its narration in the notch; the
    // selection assist's and the guide's wiring.
    void presentProductOnboarding();
    void configureOnboardingWindow(QQuickView &window);
    // Where the onboarding's full-screen presentation goes: the primary
    // screen, else the notch's, else the first.
    [[nodiscard]] QRect onboardingScreenFrame() const;
    void updateOnboardingNarration();
    void applySelectionAssistSetting();
    void configureGuide(std::function<void()> raisePanel);
    [[nodiscard]] SelectionWatcher::Reading readSelection() const;
    [[nodiscard]] static SelectedText selectedText(const DictationPasteTarget &target, const QString &appName);
    [[nodiscard]] bool selectionAssistIsEnabled() const;
    [[nodiscard]] bool selectionAssistCanPresent() const;
    void showSelectionSummary(const QString &summary, const SelectedText &selection);
    void showSelectionRewrite(const QString &text, const SelectedText &selection, const RewriteStyle &style);
    // The accepted take-notes offer: records the meeting, then shows the
    // live card while it records.
    QCoro::Task<void> takeNotes(MeetingApp app, std::optional<QString> title);

    void screenParametersChanged();
    void setupWindow();
    void attach(NotchWindow &window, const Platform::DisplayInfo &screen);
    void applyNotchEnabled(bool enabled);
    void applyClickToOpenSetting();
    void preferencesChanged();
    // The Google sign-in's endpoints: a loopback stand-in when one is set.
    void applyGoogleSignInEndpoints();
    void stanceChanged(NotchViewModel::Stance stance);
    OverlaySpace &overlaySpace();

    [[nodiscard]] bool acceptsTopEdgeClick(QPointF location) const;
    void topEdgeClicked();
    [[nodiscard]] bool ignoresOutsideClick(QPointF location) const;
    void clickedOutside();

    // The assistant key and the dictation key held for a proactive reply.
    enum class ReplyVoiceKey {
        search,
        dictation,
    };

    // The hold keys, as the hotkey monitor reports them.
    // The assistant key's press and release, with the desktop's times of
    // their events (seconds) when the hold-key monitor reports them.
    void voiceSearchPressed(std::optional<double> eventTime = std::nullopt);
    void voiceSearchReleased(std::optional<double> eventTime = std::nullopt);
    void dictationPressed();
    void dictationReleased();
    // A shown reply draft takes both keys for its spoken reply: whether the
    // press (release) was the reply's.
    bool startReplyVoiceKey(ReplyVoiceKey key);
    bool stopReplyVoiceKey(ReplyVoiceKey key);
    // The onboarding lets the key work: not shown, or shown at a stage that
    // practises it.
    [[nodiscard]] bool onboardingAllowsAssistantKey() const;
    [[nodiscard]] bool onboardingAllowsDictationKey() const;
    // The pointer's path may be recorded: screen capture is granted, or the
    // accessibility access, both without asking.
    [[nodiscard]] bool mayRecordPointer() const;
    static QCoro::Task<void> readPointerContext(std::shared_ptr<PendingValue<PointerContext>> pending,
                                                PointerContextCapture::Services services, PointerGesture gesture);

    AppServices m_services;
    LaunchAtLogin m_launchAtLogin;
    std::unique_ptr<MenuBarExtra> m_menuBar;
    // Declared before the analytics, whose uploads it carries, so it outlives them.
    std::unique_ptr<HttpSession> m_http;
    // The one analytics instance, which the notch state reports to.
    std::unique_ptr<ProductAnalytics> m_analytics;
    // The one MCP manager and the one diagnostics reporter.
    std::unique_ptr<MCPManager> m_mcp;
    std::unique_ptr<DiagnosticsReporter> m_diagnostics;
    // The update framework the update controller works over.
    std::unique_ptr<UpdateFramework> m_updateFramework;
    std::unique_ptr<NotchViewModel> m_viewModel;
    std::unique_ptr<FocusTimerManager> m_focusTimer;
    std::unique_ptr<MemoryStore> m_memory;
    std::unique_ptr<CalendarService> m_calendar;
    // The services of the conversation's local tools.
    std::unique_ptr<FileIndex> m_fileIndex;
    // Web pages, applications and music players for the assistant's tools.
    std::unique_ptr<Platform::Workspace> m_workspace;
    std::unique_ptr<Platform::Geocoder> m_geocoder;
    std::shared_ptr<WeatherService> m_weather;
    std::shared_ptr<ImageGenerating> m_images;
    std::unique_ptr<ConversationViewModel> m_conversation;
    std::unique_ptr<MusicManager> m_music;
    std::unique_ptr<SpeechService> m_proactiveSpeech;
    std::unique_ptr<VolumeDucker> m_ducker;
    std::unique_ptr<BrackwelDictationViewModel> m_brackwel;
    std::unique_ptr<Platform::DesktopPrivacyAccess> m_privacyAccess;
    std::unique_ptr<Platform::DesktopPrivacyPanes> m_privacyPanes;
    std::unique_ptr<PermissionSetupHelper> m_permissionHelper;
    // The paste keystrokes this program types, which the hold keys ignore.
    std::unique_ptr<OwnKeystrokes> m_ownKeys;
    std::shared_ptr<DictationPasteTarget::Desktop> m_dictationDesktop;
    std::unique_ptr<CaretLocator> m_caretLocator;
    std::unique_ptr<CaretPillController> m_caretPill;
    std::unique_ptr<PermissionsOnboarding> m_onboarding;
    // Before the onboarding, which uses them to its end.
    std::shared_ptr<OnboardingAudioLibrary> m_onboardingAudio;
    std::unique_ptr<OnboardingNarrationPlayer> m_narration;
    std::unique_ptr<OnboardingUpdater> m_onboardingUpdater;
    std::unique_ptr<ProductOnboarding> m_productOnboarding;
    // What the onboarding window's view is given, made with the window.
    std::unique_ptr<OnboardingAccount> m_onboardingAccount;
    std::unique_ptr<OnboardingMusicPlayer> m_onboardingMusic;
    std::unique_ptr<GlobalHotkeyMonitor> m_hotkey;
    std::unique_ptr<SystemHUDMonitor> m_systemHUD;
    std::unique_ptr<TopEdgeClickMonitor> m_topEdgeClicker;
    std::unique_ptr<OutsideClickMonitor> m_outsideClicker;
    std::unique_ptr<SelectionWatcher> m_selectionWatcher;
    std::unique_ptr<SelectionAssistController> m_selectionAssist;
    std::unique_ptr<SpeechService> m_rewriteVoice;
    QMetaObject::Connection m_rewriteVoicePartials;
    // The guided task's own voice and overlay.
    std::unique_ptr<SpeechService> m_guideVoice;
    std::unique_ptr<OverlayWindow> m_guideOverlay;
    ScheduledWork m_rewritePracticeSelection;
    ScheduledWork m_releaseAfterClose;
    // The settings window's own, for voice previews.
    std::unique_ptr<SpeechService> m_settingsSpeech;
    // The hold keys' state (the hotkey wiring's): when the assistant key's
    // accepted press came, on the continuous clock.
    std::optional<Duration> m_voicePressedAt;
    std::optional<double> m_voicePressedEventTime;
    QSet<ReplyVoiceKey> m_replyVoiceKeys;
    std::optional<ReplyVoiceKey> m_replyVoiceOwner;
    bool m_notchWasOpenAtVoicePress = false;
    EscapeMonitors m_escapeMonitors;
    std::unique_ptr<SpotlightOverlayController> m_spotlight;
    std::unique_ptr<ScreenGlowController> m_screenGlow;
    std::unique_ptr<PointerTrail> m_pointerTrail;
    std::unique_ptr<ScreenCaptureService> m_screenCapture;
    std::unique_ptr<MeetingNotesStore> m_meetingNotes;
    std::unique_ptr<Notetaker> m_notetaker;
    std::unique_ptr<ProactiveCoordinator> m_proactive;
    // The local calendar store the calendar service and the proactive cards share.
    std::shared_ptr<Platform::CalendarStore> m_calendarStore;
    // What the onboarding says the local calendar is.
    QString m_localCalendarPlace;
    std::unique_ptr<NotchWindow> m_window;
    // The settings window while it is open, with the controller it owns and
    // the page host it is; the onboarding window once built.
    QPointer<QWidget> m_settingsWindow;
    QPointer<ImmersiveSettingsController> m_settingsController;
    SettingsWebHost *m_settingsHost = nullptr;
    QPointer<QWindow> m_onboardingWindow;
    // The preset the onboarding window was built for.
    std::optional<ProductOnboardingPreset> m_onboardingWindowPreset;
    bool m_firstRunSetupOpen = false;
    // Created on first use.
    std::optional<OverlaySpace> m_overlaySpace;
    std::unique_ptr<SetupStatusReporter> m_setupStatusReporter;
    std::unique_ptr<UpdateController> m_updates;
    std::unique_ptr<KeychainStore> m_keychainStore;
    std::unique_ptr<Connectivity> m_connectivity;
    std::unique_ptr<GoogleConnection> m_googleConnection;
    // Over the HTTP session, which is declared before them.
    std::unique_ptr<LocalSpeechModels> m_speechModels;
    std::unique_ptr<TdtRuntime> m_accurateRecognizer;
    std::unique_ptr<ParakeetRuntime> m_streamingRecognizer;
    std::unique_ptr<LocalCleanupRuntime> m_cleanupRuntime;
    std::unique_ptr<LocalDictationSetup> m_localDictationSetup;
    std::unique_ptr<SpeechEngines> m_speechEngines;
    // After what it is built over, so that it goes first.
    std::unique_ptr<AuthStore> m_auth;
    HotkeyChime m_chime;
    std::unique_ptr<ProactiveArrivalChime> m_arrivalChime;
    // A window of ours other than the panel and the glow has the keyboard.
    bool m_isActive = false;
    bool m_didRestoreAuthentication = false;
    bool m_terminating = false;
};

} // namespace Tessaline
