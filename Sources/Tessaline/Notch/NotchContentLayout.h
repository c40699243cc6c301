#pragma once

#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"
#include "Tessaline/Features/Selection/SelectionAssistController.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"
#include "Tessaline/Kit/NotchSurface.h"
#include "Tessaline/Kit/ProactiveAccent.h"
#include "Tessaline/Kit/SpeakingGlowCanvas.h"
#include "Tessaline/Motion/NotchMotionState.h"
#include "Tessaline/Notch/NotchViewModel.h"

#include <QColor>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// What the root notch view draws, as pure functions of one snapshot of the
// state it observes: which face the open notch shows, how large the notch is
// in each stance and for each face, which strip the closed notch shows and
// how wide its flanks are, the surface, backdrop and glows, the settings
// shortcut, and the rules of its pointer behaviour. NotchContentModel takes
// the snapshot from the live objects and publishes the results to
// NotchContentView.qml; tests call these functions row by row.
namespace Tessaline::NotchContentLayout {
Q_NAMESPACE
QML_NAMED_ELEMENT(NotchContentLayout)

// The open notch's face, in the order in which they win.
enum class Face { narration, quitFeedback, proactiveCard, selectionBar, conversation };
Q_ENUM_NS(Face)

// The closed notch's top row, in the order in which they win.
enum class Strip { listening, thinkingOrSpeaking, recording, media, timer, clear };
Q_ENUM_NS(Strip)

// Whose spoken output the speaking strip follows.
enum class SpeakingService { none, proactive, conversation };
Q_ENUM_NS(SpeakingService)

// The voice backdrop behind the open notch's content.
enum class VoiceBackdrop {
    none,
    narration,        // SpeakingGlowBackdrop over the narration levels
    selectionVoice,   // listening over the spoken rewrite's levels, with fade
    askVoice,         // listening over the card question's capture, with fade
    thinking,         // thinking over the conversation's levels, with fade
    proactiveSpeaking, // SpeakingNotchBackdrop over the cards' speech service
    assistant,        // the conversation's levels in assistantGlowMode, no fade
};
Q_ENUM_NS(VoiceBackdrop)

// The numbers fixed where the host builds the view; not settings.
struct Constants
{
    double peekExtraHeight = 16;
    double peekExtraWidth = 44;
    Duration idleCloseDelay = std::chrono::seconds(10);
    double flankWidth = 56;
    double listeningStretch = 30;
    double flankOuterInset = 10;
};

// Every value the root view reads, at one moment.
struct State
{
    // The notch state.
    NotchViewModel::Stance stance = NotchViewModel::Stance::resting;
    QSizeF closedSize = NotchViewModel::initialClosedSize;
    bool narrationActive = false;
    bool appCatalogActive = false;
    bool quitFeedbackPresented = false;
    // The volume or brightness display: its reading while it shows, and
    // whether its line still folds away with the notch after the reading
    // ended.
    std::optional<SystemHUDMonitor::Reading> hudReading;
    bool hudFolding = false;
    // The launch splash and permission steps.
    bool walkthroughActive = false;
    OnboardingStage walkthroughStage = OnboardingStage::splash;
    // Dictation.
    bool dictating = false;
    BrackwelDictationViewModel::State dictationState = BrackwelDictationViewModel::State::idle;
    double dictationResultPanelHeight = 0;
    SpeechInputPhase dictationInputPhase = SpeechInputPhase::idle;
    // The proactive card: its kind while one is shown.
    std::optional<ProactiveKind> proactiveCard;
    bool proactiveReplyDraft = false;
    bool proactiveDraftingReply = false;
    bool proactiveLoading = false;
    bool proactiveAskListening = false;
    bool proactiveCanReroll = false;
    bool proactiveAskCaptureLevels = false;
    std::optional<QString> proactiveResult;
    std::optional<QString> proactiveError;
    double proactiveContentHeight = 0;
    // The cards' speech service's output phase; none without one.
    std::optional<SpeechOutputPhase> proactiveOutputPhase;
    // Selection assist.
    SelectionAssistPhaseKind selectionPhase = SelectionAssistPhaseKind::hidden;
    double selectionWidth = 0;
    bool selectionVoiceLevels = false;
    // The conversation.
    ConversationDisplayMode displayMode = ConversationDisplayMode::input;
    double resultContentHeight = 0;
    double searchBoxHeight = 0;
    double waveContentHeight = 0;
    double suggestionHeight = 0;
    double attachmentsRowHeight = 0;
    bool listeningLineFull = false;
    std::optional<QString> activityStatus;
    std::optional<QString> errorText;
    bool hidesSearchInput = false;
    bool hasPendingAttachments = false;
    QString inputText;
    ResponseLayout responseLayout;
    bool isMicBusy = false;
    bool isStreaming = false;
    bool isHearingUser = false;
    NotchMotionState motionState = NotchMotionState::idle;
    bool currentResultHasWidgets = false;
    SpeechInputPhase conversationInputPhase = SpeechInputPhase::idle;
    SpeechOutputPhase conversationOutputPhase = SpeechOutputPhase::idle;
    // The newest of the conversation microphone's levels; none for an empty history.
    std::optional<double> newestInputLevel;
    // The focus timer, the notetaker, media.
    FocusTimerManager::Phase timerPhase = FocusTimerManager::Phase::idle;
    Notetaker::Phase notetakerPhase = Notetaker::Phase::idle;
    bool hasMedia = false;
    bool mediaExpanded = false;
    // The view's own state and settings.
    bool isFullScreen = false;
    bool isHovering = false;
    bool compactVoice = false;
    bool reduceMotion = false;

    [[nodiscard]] bool isOpen() const { return stance == NotchViewModel::Stance::open; }
    [[nodiscard]] bool isHinting() const { return stance == NotchViewModel::Stance::hinting; }
    [[nodiscard]] bool hasProactiveCard() const { return proactiveCard.has_value(); }
    [[nodiscard]] bool selectionBarUp() const { return selectionPhase != SelectionAssistPhaseKind::hidden; }
    // The display's line is drawn: while it shows and while it folds away.
    [[nodiscard]] bool showsHUDLine() const { return hudReading.has_value() || hudFolding; }

    friend bool operator==(const State &, const State &) = default;
};

// The value that keys the glide animation: every state on which the notch's
// geometry depends. A change of any field glides the whole notch.
struct GlideTriggers
{
    bool isOpen = false;
    bool narrating = false;
    bool fullScreen = false;
    bool proactivePresented = false;
    bool quitAsk = false;
    std::optional<QString> proactiveResult;
    bool proactiveReplying = false;
    bool proactiveLoading = false;
    std::optional<QString> proactiveError;
    SelectionAssistPhaseKind selectionPhase = SelectionAssistPhaseKind::hidden;
    ConversationDisplayMode displayMode = ConversationDisplayMode::input;
    double resultHeight = 0;
    double searchBoxHeight = 0;
    double waveHeight = 0;
    double attachmentsHeight = 0;
    std::optional<QString> activityStatus;
    bool listeningLineFull = false;
    bool thinkingOrSpeaking = false;
    bool listening = false;
    double flankWidth = 0;
    bool timer = false;
    bool recording = false;
    bool media = false;
    bool mediaExpanded = false;
    bool walkthroughActive = false;
    OnboardingStage walkthroughStage = OnboardingStage::splash;
    bool dictating = false;
    BrackwelDictationViewModel::State dictationState = BrackwelDictationViewModel::State::idle;
    std::optional<SystemHUDMonitor::Reading> levels;

    friend bool operator==(const GlideTriggers &, const GlideTriggers &) = default;
};

// The closed-notch strips and their flanks.
[[nodiscard]] SpeakingService activeSpeakingService(const State &state);
[[nodiscard]] bool thinkingOrSpeakingActive(const State &state);
[[nodiscard]] bool listeningActive(const State &state);
[[nodiscard]] bool closedTimerActive(const State &state);
[[nodiscard]] bool anyFlanksActive(const State &state);
[[nodiscard]] double currentFlankWidth(const State &state, const Constants &constants = {});
[[nodiscard]] Strip strip(const State &state);

// Which face the open notch shows, and the predicates it depends on.
[[nodiscard]] bool selectionBarShown(const State &state);
[[nodiscard]] bool openMediaPlayerActive(const State &state);
[[nodiscard]] Face face(const State &state);
// The open face is in the view (open, or the launch splash holds it).
[[nodiscard]] bool showsOpenFace(const State &state);

// Sizes. The closed width is the housing's width plus both flanks while any
// strip shows flanks.
[[nodiscard]] double closedWidth(const State &state, const Constants &constants = {});
[[nodiscard]] double openWidth(const State &state, const Constants &constants = {});
[[nodiscard]] double openHeight(const State &state);
[[nodiscard]] QSizeF drawnSize(const State &state, const Constants &constants = {});

// The surface and the voice backdrop.
[[nodiscard]] bool usesCardBackdrop(const State &state);
// The card accent: yellow for the notetaker's cards, blue otherwise.
[[nodiscard]] ProactiveAccent cardAccent(const State &state);
// The accent the surface's fill carries: blue for the quit-feedback card,
// the card accent otherwise.
[[nodiscard]] ProactiveAccent surfaceAccent(const State &state);
[[nodiscard]] NotchSurface::Fill surfaceFill(const State &state);
// Plain opaque black instead of the notch surface (the open media player).
[[nodiscard]] bool plainBlackBackground(const State &state);
[[nodiscard]] VoiceGlowBackdrop::Mode assistantGlowMode(const State &state);
// Drawn only while open.
[[nodiscard]] VoiceBackdrop voiceBackdrop(const State &state);
[[nodiscard]] bool voiceBackdropFades(VoiceBackdrop backdrop);
// Every voice backdrop the root view makes is drawn this strong.
inline constexpr double voiceBackdropIntensity = 1.55;
inline constexpr double voiceBackdropSaturation = 1.1;

// The breathing glow and the hinting side glow.
[[nodiscard]] double glowIntensity(const State &state);
// Seconds per breath.
[[nodiscard]] double glowPeriod(const State &state);
[[nodiscard]] bool glowAnimated(const State &state);
// Palette::spring while speaking, Palette::azure otherwise.
[[nodiscard]] bool glowTintIsSpring(const State &state);
// "glow-<motion state>-<hinting>": a new identity replaces the glow and
// restarts its breath.
[[nodiscard]] QString glowIdentity(const State &state);
// Each side blob's horizontal distance from the notch's centre, and its height.
[[nodiscard]] double peekGlowOffset(const State &state, const Constants &constants = {});
[[nodiscard]] double peekGlowHeight(const State &state, const Constants &constants = {});

// The look of the glows, the shadow and the transitions.
inline constexpr double peekGlowBlobWidth = 10;
inline constexpr double peekGlowBlur = 13;
inline constexpr double peekGlowOpacity = 0.5;
inline constexpr double shadowRadius = 12;
inline constexpr double shadowOffset = 5;
inline constexpr double welcomeSweepCycle = 2.4;
inline constexpr double welcomeFadeDuration = 0.45;
inline constexpr double backdropFadeDuration = 0.35;
inline constexpr double unfoldScale = 0.9;
// The quit-feedback card's warm accent: sRGB (1, 0.45, 0.55).
[[nodiscard]] QColor quitFeedbackWarm();
// Palette::spring while speaking, else Palette::azure.
[[nodiscard]] QColor glowTint(const State &state);

// The settings shortcut, the shadow.
[[nodiscard]] bool showsSettingsShortcut(const State &state);
[[nodiscard]] double settingsShortcutTopPadding(const State &state);
inline constexpr double settingsShortcutTrailingPadding = 31;
[[nodiscard]] double shadowOpacity(const State &state);

[[nodiscard]] GlideTriggers glideTriggers(const State &state, const Constants &constants = {});

// The pointer behaviour.
// How long the pointer must rest on the closed notch before it hints
// (click-to-open) or opens.
[[nodiscard]] Duration hoverSettleDelay(bool clickToOpen);
inline constexpr Duration leaveDelay = std::chrono::milliseconds(100);
// A click this soon after opening does not close the notch.
inline constexpr Duration toggleGuard = std::chrono::milliseconds(350);
// An interaction this recent keeps the notch open when the pointer leaves.
inline constexpr Duration recentInteraction = std::chrono::milliseconds(400);
inline constexpr Duration idleWatchInterval = std::chrono::seconds(1);
inline constexpr Duration fullScreenPollInterval = std::chrono::milliseconds(800);

enum class ToggleAction { ignore, open, close };
// What a click on the notch does; `sinceOpened` is the time since the last
// opening, none before the first.
[[nodiscard]] ToggleAction toggleAction(const State &state, std::optional<Duration> sinceOpened);
// An open notch stays open when the pointer leaves; `sinceInteraction` is the
// time since the conversation's last interaction.
[[nodiscard]] bool staysOpenWithoutPointer(const State &state, Duration sinceInteraction);
// Something keeps an open notch busy, so the idle watch does not close it.
[[nodiscard]] bool idleCloseHeld(const State &state);

// The timer strip.
[[nodiscard]] QString timerText(FocusTimerManager::Phase phase, const QString &remainingText);
[[nodiscard]] double timerRingProgress(FocusTimerManager::Phase phase, double progress);

} // namespace Tessaline::NotchContentLayout
