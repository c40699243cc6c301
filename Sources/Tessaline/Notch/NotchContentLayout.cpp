#include "Tessaline/Notch/NotchContentLayout.h"

#include "Tessaline/Kit/Palette.h"

#include <algorithm>
#include <cmath>

namespace Tessaline::NotchContentLayout {

namespace {

using Stance = NotchViewModel::Stance;
using DictationState = BrackwelDictationViewModel::State;

constexpr double maximumHeight = 660;

bool isProactiveSpeaking(const State &s)
{
    return s.proactiveOutputPhase == SpeechOutputPhase::speaking;
}

bool cardIsOneOf(const State &s, std::initializer_list<ProactiveKind> kinds)
{
    return s.proactiveCard && std::ranges::find(kinds, *s.proactiveCard) != kinds.end();
}

// The card face and its height apply only while dictation, the launch splash
// and the system display leave the card alone.
bool proactiveFaceShown(const State &s)
{
    return s.hasProactiveCard() && !s.dictating && !s.walkthroughActive && !s.showsHUDLine();
}

} // namespace

// Strips.

SpeakingService activeSpeakingService(const State &s)
{
    if (isProactiveSpeaking(s))
        return SpeakingService::proactive;
    if (s.conversationOutputPhase == SpeechOutputPhase::speaking)
        return SpeakingService::conversation;
    return SpeakingService::none;
}

bool thinkingOrSpeakingActive(const State &s)
{
    if (activeSpeakingService(s) != SpeakingService::none)
        return true;
    return s.compactVoice && s.motionState == NotchMotionState::thinking;
}

bool listeningActive(const State &s)
{
    if (!s.compactVoice)
        return false;
    return s.motionState == NotchMotionState::listening || s.conversationInputPhase == SpeechInputPhase::activating;
}

bool closedTimerActive(const State &s)
{
    return s.timerPhase == FocusTimerManager::Phase::running || s.timerPhase == FocusTimerManager::Phase::paused
           || s.timerPhase == FocusTimerManager::Phase::completed;
}

bool anyFlanksActive(const State &s)
{
    if (s.isFullScreen)
        return false;
    return listeningActive(s) || thinkingOrSpeakingActive(s) || s.notetakerPhase != Notetaker::Phase::idle
           || s.hasMedia || closedTimerActive(s);
}

double currentFlankWidth(const State &s, const Constants &c)
{
    if (!listeningActive(s) || s.reduceMotion)
        return c.flankWidth;
    const double level = std::clamp(s.newestInputLevel.value_or(0.0), 0.0, 1.0);
    // Six steps: std::round takes halves away from zero.
    const double stretch = std::round(level * 6) / 6 * c.listeningStretch;
    return c.flankWidth + stretch;
}

Strip strip(const State &s)
{
    const bool open = s.isOpen();
    if (listeningActive(s))
        return open ? Strip::clear : Strip::listening;
    if (thinkingOrSpeakingActive(s))
        return open ? Strip::clear : Strip::thinkingOrSpeaking;
    if (s.notetakerPhase != Notetaker::Phase::idle)
        return open ? Strip::clear : Strip::recording;
    if (s.hasMedia && !s.isFullScreen)
        return open ? Strip::clear : Strip::media;
    if (closedTimerActive(s))
        return Strip::timer;
    return Strip::clear;
}

// Faces.

bool selectionBarShown(const State &s)
{
    return s.selectionBarUp() && !s.hasProactiveCard() && !s.dictating && !s.walkthroughActive && !s.showsHUDLine();
}

bool openMediaPlayerActive(const State &s)
{
    return !s.hasProactiveCard() && !s.selectionBarUp() && s.hasMedia
           && s.displayMode == ConversationDisplayMode::input;
}

Face face(const State &s)
{
    if (s.narrationActive)
        return Face::narration;
    if (s.quitFeedbackPresented)
        return Face::quitFeedback;
    if (proactiveFaceShown(s))
        return Face::proactiveCard;
    if (selectionBarShown(s))
        return Face::selectionBar;
    return Face::conversation;
}

bool showsOpenFace(const State &s)
{
    return s.isOpen() || s.walkthroughActive;
}

// Sizes.

double closedWidth(const State &s, const Constants &c)
{
    const double flanks = anyFlanksActive(s) ? 2 * currentFlankWidth(s, c) : 0;
    return s.closedSize.width() + flanks;
}

double openWidth(const State &s, const Constants &c)
{
    const double housing = s.closedSize.width();
    const double narrow = std::max(housing, 250.0);
    if (s.narrationActive)
        return narrow;
    if (s.quitFeedbackPresented)
        return 460;
    if (s.hudReading)
        return narrow;
    if (s.walkthroughActive)
        return 470;
    if (s.dictating) {
        switch (s.dictationState) {
        case DictationState::idle:
        case DictationState::listening:
        case DictationState::processing:
            return narrow;
        case DictationState::result:
        case DictationState::copied:
        case DictationState::error:
            return 420;
        }
    }
    if (s.hasProactiveCard()) {
        if (s.proactiveReplyDraft)
            return 620;
        if (s.proactiveDraftingReply)
            return 620;
        if (s.proactiveCard == ProactiveKind::notetakerLive)
            return 560;
        if (s.proactiveCard == ProactiveKind::weekAhead)
            return 440;
        if (s.proactiveCanReroll)
            return 520;
        if (!s.proactiveResult)
            return 420;
        return 480;
    }
    if (selectionBarShown(s))
        return std::max(s.selectionWidth, closedWidth(s, c));
    if (openMediaPlayerActive(s))
        return 540;
    switch (s.displayMode) {
    case ConversationDisplayMode::input:
        return 520;
    case ConversationDisplayMode::result:
        return s.responseLayout.width;
    case ConversationDisplayMode::wave:
        return (s.activityStatus || s.listeningLineFull) ? 470 : narrow;
    }
    return 520;
}

double openHeight(const State &s)
{
    const double ch = s.closedSize.height();
    if (s.narrationActive)
        return ch + 44;
    if (s.hudReading)
        return ch + 44;
    if (s.quitFeedbackPresented)
        return ch + 258;
    if (s.hasProactiveCard() && !s.dictating && !s.walkthroughActive)
        return ch + s.proactiveContentHeight;
    if (selectionBarShown(s))
        return ch + 60;
    if (s.walkthroughActive) {
        switch (s.walkthroughStage) {
        case OnboardingStage::splash:
            return ch + 76;
        case OnboardingStage::googleSignIn:
            return ch + 214;
        case OnboardingStage::intro:
        case OnboardingStage::done:
            return ch + 92;
        case OnboardingStage::requesting:
        case OnboardingStage::resolved:
            return ch + 108;
        }
    }
    if (s.dictating) {
        switch (s.dictationState) {
        case DictationState::idle:
        case DictationState::listening:
        case DictationState::processing:
            return ch + 44;
        case DictationState::error:
            return ch + 112;
        case DictationState::result:
        case DictationState::copied:
            return std::min(std::max(ch + s.dictationResultPanelHeight + 12, ch + 70), maximumHeight);
        }
    }
    const double searchBox = std::max(s.searchBoxHeight, 30.0);
    if (openMediaPlayerActive(s))
        return ch + 102 + searchBox;
    switch (s.displayMode) {
    case ConversationDisplayMode::wave:
        return ch + 10 + std::max(s.waveContentHeight, 34.0);
    case ConversationDisplayMode::result: {
        const double above = s.hidesSearchInput ? 6 : searchBox + 20;
        const double content = std::min(s.responseLayout.height, s.resultContentHeight);
        return std::min(std::max(ch + above + content, ch + 112), maximumHeight);
    }
    case ConversationDisplayMode::input: {
        const double error = !s.errorText                                        ? 0
                             : *s.errorText == ConversationViewModel::offlineErrorText ? 64
                                                                                     : 42;
        const double attachments = s.hasPendingAttachments ? s.attachmentsRowHeight + 14 : 0;
        return std::min(ch + searchBox + 30 + error + s.suggestionHeight + attachments, maximumHeight);
    }
    }
    return ch;
}

QSizeF drawnSize(const State &s, const Constants &c)
{
    switch (s.stance) {
    case Stance::resting:
        return {closedWidth(s, c), s.closedSize.height()};
    case Stance::hinting:
        return {closedWidth(s, c) + c.peekExtraWidth, s.closedSize.height() + c.peekExtraHeight};
    case Stance::open:
        return {openWidth(s, c), openHeight(s)};
    }
    return s.closedSize;
}

// Surface and backdrop.

bool usesCardBackdrop(const State &s)
{
    if (s.narrationActive || s.walkthroughActive)
        return false;
    if (s.hasProactiveCard())
        return !s.proactiveLoading && !s.proactiveReplyDraft && !s.proactiveAskListening;
    return s.selectionPhase == SelectionAssistPhaseKind::failed || s.selectionPhase == SelectionAssistPhaseKind::actions
           || s.selectionPhase == SelectionAssistPhaseKind::rewriteOptions;
}

ProactiveAccent cardAccent(const State &s)
{
    return cardIsOneOf(s, {ProactiveKind::notetaker, ProactiveKind::notetakerLive, ProactiveKind::notesReady})
               ? ProactiveAccent::yellow
               : ProactiveAccent::blue;
}

ProactiveAccent surfaceAccent(const State &s)
{
    return s.quitFeedbackPresented ? ProactiveAccent::blue : cardAccent(s);
}

NotchSurface::Fill surfaceFill(const State &s)
{
    if (s.quitFeedbackPresented)
        return NotchSurface::Fill::card;
    if (usesCardBackdrop(s))
        return NotchSurface::Fill::card;
    if (!s.hasProactiveCard() || s.proactiveLoading || !s.proactiveReplyDraft)
        return NotchSurface::Fill::glass;
    return NotchSurface::Fill::composer;
}

bool plainBlackBackground(const State &s)
{
    return openMediaPlayerActive(s) && !s.narrationActive;
}

VoiceGlowBackdrop::Mode assistantGlowMode(const State &s)
{
    using Mode = VoiceGlowBackdrop::Mode;
    if (s.hudReading || s.walkthroughActive || s.dictating || s.quitFeedbackPresented)
        return Mode::idle;
    if (s.isHearingUser)
        return Mode::listening;
    if (s.displayMode == ConversationDisplayMode::wave)
        return Mode::thinking;
    if (s.conversationOutputPhase == SpeechOutputPhase::speaking)
        return Mode::speaking;
    if (!s.isOpen())
        return Mode::idle;
    if (s.displayMode != ConversationDisplayMode::input || openMediaPlayerActive(s))
        return Mode::idle;
    if (s.hasProactiveCard() || selectionBarShown(s))
        return Mode::idle;
    return Mode::ambient;
}

VoiceBackdrop voiceBackdrop(const State &s)
{
    if (s.narrationActive)
        return VoiceBackdrop::narration;
    if (s.selectionPhase == SelectionAssistPhaseKind::voiceRewrite && !s.hasProactiveCard() && s.selectionVoiceLevels)
        return VoiceBackdrop::selectionVoice;
    if (s.hasProactiveCard() && s.proactiveAskListening && s.proactiveAskCaptureLevels)
        return VoiceBackdrop::askVoice;
    if ((s.hasProactiveCard() && s.proactiveLoading) || s.selectionPhase == SelectionAssistPhaseKind::working)
        return VoiceBackdrop::thinking;
    if (s.hasProactiveCard() && s.proactiveOutputPhase)
        return VoiceBackdrop::proactiveSpeaking;
    if (selectionBarShown(s))
        return VoiceBackdrop::none;
    return VoiceBackdrop::assistant;
}

bool voiceBackdropFades(VoiceBackdrop backdrop)
{
    return backdrop == VoiceBackdrop::selectionVoice || backdrop == VoiceBackdrop::askVoice
           || backdrop == VoiceBackdrop::thinking;
}

// Glows.

double glowIntensity(const State &s)
{
    if (s.isHinting())
        return 0.34;
    if (s.isOpen())
        return 0;
    if (s.isHovering)
        return 0;
    if (listeningActive(s)) {
        const double level = s.newestInputLevel.value_or(0.0);
        return level > 0 ? 0.3 + 0.26 * std::min(level, 1.0) : 0.3;
    }
    switch (s.motionState) {
    case NotchMotionState::thinking:
        return 0.3;
    case NotchMotionState::speaking:
        return 0.22;
    case NotchMotionState::idle:
    case NotchMotionState::listening:
        break;
    }
    return 0;
}

double glowPeriod(const State &s)
{
    if (listeningActive(s))
        return 2.6;
    if (s.motionState == NotchMotionState::thinking)
        return 1.2;
    return 3.2;
}

bool glowAnimated(const State &s)
{
    return !s.reduceMotion && !s.isHinting();
}

bool glowTintIsSpring(const State &s)
{
    return s.motionState == NotchMotionState::speaking;
}

QColor glowTint(const State &s)
{
    return glowTintIsSpring(s) ? Palette::spring() : Palette::azure();
}

QColor quitFeedbackWarm()
{
    return QColor::fromRgbF(1, 0.45f, 0.55f, 1);
}

QString glowIdentity(const State &s)
{
    const QMetaEnum states = QMetaEnum::fromType<NotchMotionState>();
    return QStringLiteral("glow-%1-%2")
        .arg(QLatin1String(states.valueToKey(int(s.motionState))),
             s.isHinting() ? QStringLiteral("true") : QStringLiteral("false"));
}

double peekGlowOffset(const State &s, const Constants &c)
{
    return (closedWidth(s, c) + c.peekExtraWidth) * 0.5 - 3;
}

double peekGlowHeight(const State &s, const Constants &c)
{
    return (s.closedSize.height() + c.peekExtraHeight) * 0.5;
}

// Shortcut and shadow.

bool showsSettingsShortcut(const State &s)
{
    return s.isOpen() && s.displayMode == ConversationDisplayMode::input && s.inputText.trimmed().isEmpty()
           && !s.hasPendingAttachments && !s.errorText && !s.isMicBusy && !s.isStreaming
           && s.motionState == NotchMotionState::idle && !s.narrationActive && !s.walkthroughActive && !s.dictating
           && !s.hudReading && !s.hasProactiveCard() && s.selectionPhase == SelectionAssistPhaseKind::hidden
           && !s.quitFeedbackPresented && !openMediaPlayerActive(s) && s.timerPhase == FocusTimerManager::Phase::idle;
}

double settingsShortcutTopPadding(const State &s)
{
    return std::max(s.closedSize.height() - 16, 12.0);
}

double shadowOpacity(const State &s)
{
    return (s.isOpen() || s.isHovering) ? 0.5 : 0;
}

GlideTriggers glideTriggers(const State &s, const Constants &c)
{
    return GlideTriggers{
        .isOpen = s.isOpen(),
        .narrating = s.narrationActive,
        .fullScreen = s.isFullScreen,
        .proactivePresented = s.hasProactiveCard(),
        .quitAsk = s.quitFeedbackPresented,
        .proactiveResult = s.proactiveResult,
        .proactiveReplying = s.proactiveReplyDraft,
        .proactiveLoading = s.proactiveLoading,
        .proactiveError = s.proactiveError,
        .selectionPhase = s.selectionPhase,
        .displayMode = s.displayMode,
        .resultHeight = s.resultContentHeight,
        .searchBoxHeight = s.searchBoxHeight,
        .waveHeight = s.waveContentHeight,
        .attachmentsHeight = s.attachmentsRowHeight,
        .activityStatus = s.activityStatus,
        .listeningLineFull = s.listeningLineFull,
        .thinkingOrSpeaking = thinkingOrSpeakingActive(s),
        .listening = listeningActive(s),
        .flankWidth = currentFlankWidth(s, c),
        .timer = closedTimerActive(s),
        .recording = s.notetakerPhase != Notetaker::Phase::idle,
        .media = s.hasMedia,
        .mediaExpanded = s.mediaExpanded,
        .walkthroughActive = s.walkthroughActive,
        .walkthroughStage = s.walkthroughStage,
        .dictating = s.dictating,
        .dictationState = s.dictationState,
        .levels = s.hudReading,
    };
}

// Pointer behaviour.

Duration hoverSettleDelay(bool clickToOpen)
{
    return clickToOpen ? std::chrono::milliseconds(120) : std::chrono::milliseconds(300);
}

ToggleAction toggleAction(const State &s, std::optional<Duration> sinceOpened)
{
    if (s.narrationActive || s.walkthroughActive || s.dictating || s.hudReading || s.quitFeedbackPresented)
        return ToggleAction::ignore;
    if (s.isOpen()) {
        if (s.hasProactiveCard() || s.selectionBarUp())
            return ToggleAction::ignore;
        if (sinceOpened && *sinceOpened < toggleGuard)
            return ToggleAction::ignore;
        return ToggleAction::close;
    }
    return ToggleAction::open;
}

bool staysOpenWithoutPointer(const State &s, Duration sinceInteraction)
{
    return sinceInteraction < recentInteraction || s.isMicBusy || s.walkthroughActive || s.narrationActive
           || s.currentResultHasWidgets || s.quitFeedbackPresented || s.dictating || s.hudReading
           || s.hasProactiveCard() || s.selectionBarUp();
}

bool idleCloseHeld(const State &s)
{
    const auto listening = [](SpeechInputPhase phase) {
        return phase == SpeechInputPhase::listening || phase == SpeechInputPhase::activating;
    };
    return s.narrationActive || s.appCatalogActive || s.quitFeedbackPresented || s.hasProactiveCard()
           || s.selectionBarUp() || listening(s.conversationInputPhase) || s.isStreaming || s.walkthroughActive
           || s.dictationState != BrackwelDictationViewModel::State::idle || listening(s.dictationInputPhase)
           || s.hudReading || s.displayMode == ConversationDisplayMode::result;
}

// Timer strip.

QString timerText(FocusTimerManager::Phase phase, const QString &remainingText)
{
    return phase == FocusTimerManager::Phase::completed ? QStringLiteral("done") : remainingText;
}

double timerRingProgress(FocusTimerManager::Phase phase, double progress)
{
    const double p = phase == FocusTimerManager::Phase::completed ? 1 : progress;
    return std::max(p, 0.03);
}

} // namespace Tessaline::NotchContentLayout
