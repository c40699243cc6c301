#include "Tessaline/Notch/NotchContentModel.h"

#include "Platform/DesktopWindows.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/QuitFeedback/QuitFeedback.h"
#include "Tessaline/Features/Selection/SelectionAssistController.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Motion/NotchAnim.h"
#include "Tessaline/Notch/OverlaySpace.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QMetaEnum>
#include <QMetaMethod>

#include <cmath>

TESSALINE_LOGGING_CATEGORY(lcNotchContent, "NotchContentView")

namespace Tessaline {

namespace L = NotchContentLayout;
using Stance = NotchViewModel::Stance;

namespace {

template<typename Enum>
QString caseName(Enum value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(int(value)));
}

template<typename T>
T &required(T *object, const char *name)
{
    if (!object)
        qFatal("The notch view needs the %s; the application did not hand it over.", name);
    return *object;
}

} // namespace

NotchContentModel::NotchContentModel(NotchViewModel &shell, const NotchEnvironment &environment,
                                     Collaborators collaborators, NotchContentLayout::Constants constants,
                                     QObject *parent)
    : QObject(parent), m_shell(shell), m_env(environment), m_clock(collaborators.clock),
      m_defaults(collaborators.defaults), m_analytics(collaborators.analytics), m_desktop(collaborators.desktop),
      m_constants(constants)
{
    required(m_env.conversation, "conversation");
    required(m_env.music, "music manager");
    required(m_env.onboarding, "launch splash model");
    required(m_env.brackwel, "dictation model");
    required(m_env.hud, "system display monitor");
    required(m_env.proactive, "proactive coordinator");
    required(m_env.selectionAssist, "selection assistant");
    required(m_env.notetaker, "notetaker");
    required(m_env.narrationLevels, "narration levels");

    m_conversationView = new ConversationViewState(*m_env.conversation, *m_env.music, m_clock, this);
    m_conversationView->closeNotch = [this] { m_shell.close(); };
    m_conversationView->setFileManager(collaborators.fileManager);

    for (QObject *source : std::initializer_list<QObject *>{
             &m_shell, m_shell.quitFeedback(), m_env.conversation, m_env.conversation->speech(),
             m_env.conversation->speech()->inputLevels(), m_env.conversation->focusTimer(), m_env.music,
             m_env.onboarding, m_env.brackwel, m_env.brackwel->speech(), m_env.hud, m_env.proactive,
             m_env.proactive->askVoice(), m_env.proactive->speechService(), m_env.selectionAssist,
             m_env.notetaker})
        observe(source);
    connect(&m_defaults, &Preferences::changed, this, [this](const QString &key) {
        if (key == DefaultsKey::compactVoice)
            refresh();
    });
    // The view's report of the size it draws tells when a fold is done.
    connect(&m_shell, &NotchViewModel::drawnSizeUpdated, this, &NotchContentModel::endHUDFoldWhenDone);

    // The first values are where the change handlers start from; the
    // visible closed width is reported for them too.
    m_state = snapshot();
    m_drawnSize = L::drawnSize(m_state, m_constants);
    m_shell.reportVisibleClosedWidth(closedWidth());
}

NotchContentModel::~NotchContentModel()
{
    m_fullScreenPoll.cancel();
}

void NotchContentModel::observe(QObject *source)
{
    if (!source)
        return;
    const int slotIndex = staticMetaObject.indexOfSlot("refresh()");
    const QMetaMethod slot = staticMetaObject.method(slotIndex);
    const QMetaObject *meta = source->metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // The drawn size is the view's own report, not something it observes;
        // a streamed piece of the answer changes nothing it lays out (the
        // transcript's change that comes with it is observed).
        if (method.methodType() != QMetaMethod::Signal || method.name() == "drawnSizeUpdated"
            || method.name() == "currentResultTextAppended")
            continue;
        connect(source, method, this, slot);
    }
}

FocusTimerManager *NotchContentModel::focusTimer() const
{
    return m_env.conversation->focusTimer();
}

QuitFeedback *NotchContentModel::quitFeedback() const
{
    return m_shell.quitFeedback();
}

AudioLevelMonitor *NotchContentModel::inputLevels() const
{
    return m_env.conversation->speech()->inputLevels();
}

L::State NotchContentModel::snapshot() const
{
    const ConversationViewModel &conversation = *m_env.conversation;
    const SpeechService &speech = *conversation.speech();
    const ProactiveCoordinator &proactive = *m_env.proactive;
    const SelectionAssistController &selection = *m_env.selectionAssist;
    const BrackwelDictationViewModel &brackwel = *m_env.brackwel;

    L::State s;
    s.stance = m_shell.stance();
    s.closedSize = m_shell.closedSize();
    s.narrationActive = m_shell.onboardingNarrationActive();
    s.appCatalogActive = m_shell.onboardingAppCatalogActive();
    s.quitFeedbackPresented = m_shell.quitFeedback()->isPresented();
    s.hudReading = m_env.hud->reading();
    s.hudFolding = m_hudFolding;
    s.walkthroughActive = m_env.onboarding->isActive();
    s.walkthroughStage = m_env.onboarding->stage();
    s.dictating = brackwel.isActive();
    s.dictationState = brackwel.state();
    s.dictationResultPanelHeight = brackwel.resultPanelHeight();
    s.dictationInputPhase = brackwel.speech()->inputPhase();
    if (proactive.current())
        s.proactiveCard = proactive.current()->kind;
    s.proactiveReplyDraft = proactive.replyDraft().has_value();
    s.proactiveDraftingReply = proactive.isDraftingReply();
    s.proactiveLoading = proactive.isLoading();
    s.proactiveAskListening = proactive.isAskListening();
    s.proactiveCanReroll = proactive.canRerollResult();
    s.proactiveAskCaptureLevels = proactive.askVoice()->captureLevels() != nullptr;
    s.proactiveResult = proactive.result();
    s.proactiveError = proactive.actionError();
    s.proactiveContentHeight = proactive.contentHeight();
    if (proactive.speechService())
        s.proactiveOutputPhase = proactive.speechService()->outputPhase();
    s.selectionPhase = selection.phaseKind();
    s.selectionWidth = selection.width();
    s.selectionVoiceLevels = selection.voiceLevels() != nullptr;
    s.displayMode = conversation.displayMode();
    s.resultContentHeight = conversation.resultContentHeight();
    s.searchBoxHeight = conversation.searchBoxHeight();
    s.waveContentHeight = conversation.waveContentHeight();
    s.suggestionHeight = conversation.suggestionHeight();
    s.attachmentsRowHeight = conversation.attachmentsRowHeight();
    s.listeningLineFull = conversation.listeningLineFull();
    s.activityStatus = conversation.activityStatus();
    s.errorText = conversation.errorText();
    s.hidesSearchInput = conversation.hidesSearchInput();
    s.hasPendingAttachments = !conversation.pendingAttachments().isEmpty();
    s.inputText = conversation.inputText();
    s.responseLayout = conversation.responseLayout();
    s.isMicBusy = conversation.isMicBusy();
    s.isStreaming = conversation.isStreaming();
    s.isHearingUser = conversation.isHearingUser();
    s.motionState = conversation.motionState();
    s.currentResultHasWidgets = conversation.currentResult() && !conversation.currentResult()->widgets.isEmpty();
    s.conversationInputPhase = speech.inputPhase();
    s.conversationOutputPhase = speech.outputPhase();
    if (const QList<double> &history = speech.inputLevels()->history(); !history.isEmpty())
        s.newestInputLevel = history.last();
    s.timerPhase = conversation.focusTimer()->phase();
    s.notetakerPhase = m_env.notetaker->phase();
    s.hasMedia = m_env.music->hasMedia();
    s.mediaExpanded = m_env.music->isExpanded();
    s.isFullScreen = m_isFullScreen;
    s.isHovering = m_isHovering;
    s.compactVoice = m_defaults.boolValue(DefaultsKey::compactVoice);
    s.reduceMotion = m_reduceMotion;
    return s;
}

void NotchContentModel::refresh()
{
    // A change handler may change what is observed; its refresh runs after
    // the one in progress, never inside it.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    do {
        m_refreshAgain = false;
        followHUDLine();
        const L::State before = m_state;
        const L::State after = snapshot();
        // Other features' surfaces stand in the conversation's content area.
        m_conversationView->setSystemHUDReading(after.showsHUDLine());
        m_conversationView->setOnboardingActive(after.walkthroughActive);
        m_conversationView->setDictationActive(after.dictating);
        if (after == before)
            continue;
        m_state = after;

        const QSizeF size = L::drawnSize(after, m_constants);
        const bool cornersMove = before.isOpen() != after.isOpen();
        const bool closedWidthMoves = L::closedWidth(before, m_constants) != L::closedWidth(after, m_constants);
        if (size != m_drawnSize || cornersMove || closedWidthMoves) {
            Animation animation = Animation::none;
            if (L::glideTriggers(before, m_constants) != L::glideTriggers(after, m_constants))
                animation = Animation::glide;
            else if (before.isHinting() != after.isHinting() || before.isHovering != after.isHovering)
                animation = Animation::hover;
            if (animation != m_geometryAnimation) {
                m_geometryAnimation = animation;
                Q_EMIT geometryAnimationChanged();
            }
        }
        m_drawnSize = size;
        m_shell.reportVisibleClosedWidth(closedWidth());
        Q_EMIT layoutChanged();
        handleChanges(before, after);
    } while (m_refreshAgain);
    m_refreshing = false;
}

// The display's line. When its reading ends, the monitor asks the notch to
// close right after; the line stays in the open face while the notch folds,
// since the display is what closes, and gives way once the view reports the
// notch drawn at its closed size. A notch still open once the end of the
// reading has been handled (it stays open), or that opens again, shows its
// own face at once.
void NotchContentModel::followHUDLine()
{
    if (m_env.hud->reading()) {
        m_hudFolding = false;
        m_hudEndPending = false;
        return;
    }
    if (m_state.hudReading) {
        m_hudFolding = true;
        m_hudEndPending = true;
        QMetaObject::invokeMethod(this, &NotchContentModel::hudReadingEndHandled, Qt::QueuedConnection);
        return;
    }
    if (m_hudFolding && m_shell.stance() == Stance::open && !m_state.isOpen()) {
        m_hudFolding = false;
        m_hudEndPending = false;
    }
}

void NotchContentModel::hudReadingEndHandled()
{
    m_hudEndPending = false;
    endHUDFoldWhenDone();
}

void NotchContentModel::endHUDFoldWhenDone()
{
    if (!m_hudFolding || m_hudEndPending)
        return;
    const QSizeF drawn = m_shell.drawnSize();
    const bool folded = std::abs(drawn.width() - m_drawnSize.width()) <= NotchViewModel::reportThreshold
                        && std::abs(drawn.height() - m_drawnSize.height()) <= NotchViewModel::reportThreshold;
    if (m_shell.stance() != Stance::open && !folded)
        return;
    m_hudFolding = false;
    refresh();
}

// The change handlers, in their order. None fires for the first values.
void NotchContentModel::handleChanges(const L::State &before, const L::State &after)
{
    if (!before.dictating && after.dictating)
        dismissForOtherActivity();
    if (!before.hudReading && after.hudReading)
        dismissForOtherActivity();
    if (!before.isStreaming && after.isStreaming)
        dismissForOtherActivity();
    if (!before.hasProactiveCard() && after.hasProactiveCard() && snapshot().selectionBarUp())
        hideSelectionBar();
    const auto outputBusy = [](const L::State &s) {
        return s.proactiveOutputPhase && *s.proactiveOutputPhase != SpeechOutputPhase::idle;
    };
    if (outputBusy(before) && !outputBusy(after)) {
        // The coordinator's spoken reply ended.
        if (m_shell.stance() != Stance::open && m_env.proactive->result())
            m_env.proactive->dismiss(false);
    }
    if (!before.isMicBusy && after.isMicBusy) {
        const auto &card = m_env.proactive->current();
        if (card && card->kind == ProactiveKind::notetakerLive)
            m_env.proactive->dismiss(false);
    }
    if (before.isOpen() != after.isOpen()) {
        if (after.isOpen())
            notchBecameOpen();
        else
            notchStoppedBeingOpen();
    }
}

void NotchContentModel::dismissForOtherActivity()
{
    m_env.proactive->dismiss(false);
    if (snapshot().selectionBarUp())
        hideSelectionBar();
}

void NotchContentModel::hideSelectionBar()
{
    m_env.selectionAssist->hide(false, std::nullopt);
}

void NotchContentModel::notchBecameOpen()
{
    L::State s = snapshot();
    if (s.notetakerPhase != Notetaker::Phase::idle && !s.hasProactiveCard() && !s.selectionBarUp() && !s.dictating
        && !s.walkthroughActive && !s.narrationActive && !s.isMicBusy && !s.isStreaming && !s.hudReading)
        m_env.proactive->presentNotetakerLive(false);
    s = snapshot();
    if (!s.hasProactiveCard() && !s.selectionBarUp() && !s.narrationActive)
        m_env.conversation->resetIfStale();
    noteInteraction();
    if (!m_shell.onboardingNarrationActive())
        startIdleCloseWatch();
}

void NotchContentModel::notchStoppedBeingOpen()
{
    m_env.proactive->notchClosed();
    m_env.selectionAssist->openedNotch = false;
    if (snapshot().selectionBarUp())
        hideSelectionBar();
    cancelIdleCloseWatch();
}

void NotchContentModel::noteInteraction()
{
    m_env.conversation->setLastInteractionAt(m_clock.wallNow());
    m_analytics.setLastInteraction(m_analytics.now());
}

Duration NotchContentModel::sinceInteraction() const
{
    const QDateTime &last = m_env.conversation->lastInteractionAt();
    return std::chrono::milliseconds(last.msecsTo(m_clock.wallNow()));
}

bool NotchContentModel::staysOpenWithoutPointer() const
{
    return L::staysOpenWithoutPointer(snapshot(), sinceInteraction());
}

NotchContentLayout::GlideTriggers NotchContentModel::glideTriggers() const
{
    return L::glideTriggers(m_state, m_constants);
}

void NotchContentModel::setReduceMotion(bool reduceMotion)
{
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    Q_EMIT reduceMotionChanged();
    refresh();
}

// The pointer.

void NotchContentModel::setPointerInside(bool hovering)
{
    const bool hoveringStarts = hovering && !m_isHovering;
    const bool pointerMoves = m_isPointerInside != hovering;
    m_isPointerInside = hovering;
    if (hovering)
        m_isHovering = true;
    if (pointerMoves || hoveringStarts)
        Q_EMIT pointerChanged();
    if (hoveringStarts)
        refresh();
    if (!pointerMoves)
        return;
    // The settle task is keyed on the pointer state: a change replaces it.
    pointerSettled(++m_settleGeneration);
}

QCoro::Task<void> NotchContentModel::pointerSettled(std::uint64_t generation)
{
    const QPointer<NotchContentModel> self(this);
    if (m_isPointerInside) {
        if (m_shell.stance() == Stance::open)
            co_return;
        const bool clickToOpen = m_defaults.boolValue(DefaultsKey::clickToOpen);
        co_await m_clock.sleep(L::hoverSettleDelay(clickToOpen), this);
        if (!self || generation != m_settleGeneration)
            co_return;
        if (m_shell.stance() == Stance::open)
            co_return;
        if (clickToOpen) {
            m_shell.setStance(Stance::hinting);
            co_return;
        }
        m_shell.open(false);
        co_return;
    }
    if (!m_isHovering)
        co_return;
    co_await m_clock.sleep(L::leaveDelay, this);
    if (!self || generation != m_settleGeneration)
        co_return;
    // A leave without the pointer moving off the notch is waited out, until
    // the view reports the pointer again or it really moves away.
    while (pointerOverNotch && pointerOverNotch()) {
        co_await m_clock.sleep(L::leaveDelay, this);
        if (!self || generation != m_settleGeneration)
            co_return;
    }
    m_isHovering = false;
    Q_EMIT pointerChanged();
    refresh();
    if (m_shell.stance() == Stance::hinting)
        m_shell.setStance(Stance::resting);
    if (m_shell.stance() == Stance::open && !staysOpenWithoutPointer())
        m_shell.close();
}

void NotchContentModel::toggle()
{
    std::optional<Duration> sinceOpened;
    if (const auto openedAt = m_shell.openedAt())
        sinceOpened = m_clock.continuousNow() - *openedAt;
    switch (L::toggleAction(snapshot(), sinceOpened)) {
    case L::ToggleAction::ignore:
        return;
    case L::ToggleAction::open:
        m_shell.open(false);
        return;
    case L::ToggleAction::close:
        m_shell.close();
        return;
    }
}

void NotchContentModel::dragEntered()
{
    if (m_shell.stance() != Stance::open)
        m_shell.open(false);
}

void NotchContentModel::dropFiles(const QList<QUrl> &urls)
{
    m_shell.open(false);
    m_env.conversation->addDroppedFiles(urls);
}

void NotchContentModel::openSettingsShortcut()
{
    noteInteraction();
    Q_EMIT settingsRequested();
}

void NotchContentModel::openRecordingCard()
{
    noteInteraction();
    m_env.proactive->presentNotetakerLive(false);
}

void NotchContentModel::toggleMedia()
{
    m_env.proactive->dismiss(false);
    noteInteraction();
    if (m_shell.stance() == Stance::open) {
        m_env.music->setExpanded(!m_env.music->isExpanded());
        return;
    }
    m_shell.open(false);
    m_env.music->setExpanded(true);
}

// The idle-close watch.

void NotchContentModel::startIdleCloseWatch()
{
    m_idleWatchRunning = true;
    idleCloseWatch(++m_idleWatchGeneration);
}

void NotchContentModel::cancelIdleCloseWatch()
{
    ++m_idleWatchGeneration;
    m_idleWatchRunning = false;
}

QCoro::Task<void> NotchContentModel::idleCloseWatch(std::uint64_t generation)
{
    const QPointer<NotchContentModel> self(this);
    for (;;) {
        if (generation != m_idleWatchGeneration)
            co_return;
        co_await m_clock.sleep(L::idleWatchInterval, this);
        if (!self || generation != m_idleWatchGeneration)
            co_return;
        if (m_shell.stance() != Stance::open)
            break;
        if (L::idleCloseHeld(snapshot()))
            continue;
        if (sinceInteraction() >= m_constants.idleCloseDelay) {
            qCInfo(lcNotchContent) << "closing the idle notch";
            m_shell.close();
            break;
        }
    }
    if (self && generation == m_idleWatchGeneration)
        m_idleWatchRunning = false;
}

// Full-screen spaces.

void NotchContentModel::viewAppeared()
{
    if (m_appeared)
        return;
    m_appeared = true;
    connect(&m_desktop, &Platform::DesktopWindows::activeSpaceChanged, this,
            &NotchContentModel::updateFullScreenState);
    updateFullScreenState();
    scheduleFullScreenPoll();
}

void NotchContentModel::scheduleFullScreenPoll()
{
    m_fullScreenPoll = m_clock.schedule(L::fullScreenPollInterval, this, [this] {
        updateFullScreenState();
        scheduleFullScreenPoll();
    });
}

void NotchContentModel::updateFullScreenState()
{
    const bool fullScreen = FullScreenSpaces::isShowingOne(m_desktop);
    if (fullScreen == m_isFullScreen)
        return;
    m_isFullScreen = fullScreen;
    refresh();
}

// What the view draws.

int NotchContentModel::moveDuration() const
{
    switch (m_geometryAnimation) {
    case Animation::glide:
        return NotchAnim::glideCurve().duration;
    case Animation::hover:
        return m_reduceMotion ? 0 : NotchAnim::hoverCurve().duration;
    case Animation::none:
        break;
    }
    return 0;
}

QEasingCurve NotchContentModel::moveEasing() const
{
    return m_geometryAnimation == Animation::hover ? NotchAnim::hoverCurve().easing : NotchAnim::glideCurve().easing;
}

int NotchContentModel::glideDuration() const
{
    return NotchAnim::glideCurve().duration;
}

QEasingCurve NotchContentModel::glideEasing() const
{
    return NotchAnim::glideCurve().easing;
}

QColor NotchContentModel::glowTint() const
{
    return L::glowTint(m_state);
}

bool NotchContentModel::proactiveSpeechSpeaking() const
{
    return m_state.proactiveOutputPhase == SpeechOutputPhase::speaking;
}

bool NotchContentModel::recordingProcessing() const
{
    return m_state.notetakerPhase == Notetaker::Phase::processing;
}

QVariantMap NotchContentModel::look()
{
    return {
        {QStringLiteral("peekGlowBlobWidth"), L::peekGlowBlobWidth},
        {QStringLiteral("peekGlowBlur"), L::peekGlowBlur},
        {QStringLiteral("peekGlowOpacity"), L::peekGlowOpacity},
        {QStringLiteral("shadowRadius"), L::shadowRadius},
        {QStringLiteral("shadowOffset"), L::shadowOffset},
        {QStringLiteral("welcomeSweepCycle"), L::welcomeSweepCycle},
        {QStringLiteral("welcomeFadeDuration"), int(L::welcomeFadeDuration * 1000)},
        {QStringLiteral("backdropFadeDuration"), int(L::backdropFadeDuration * 1000)},
        {QStringLiteral("unfoldScale"), L::unfoldScale},
        {QStringLiteral("quitFeedbackWarm"), L::quitFeedbackWarm()},
    };
}

double NotchContentModel::closedWidth() const
{
    return L::closedWidth(m_state, m_constants);
}

bool NotchContentModel::showsOpenFace() const
{
    return L::showsOpenFace(m_state);
}

L::Face NotchContentModel::face() const
{
    return L::face(m_state);
}

QString NotchContentModel::faceName() const
{
    return caseName(face());
}

L::Strip NotchContentModel::strip() const
{
    return L::strip(m_state);
}

QString NotchContentModel::stripName() const
{
    return caseName(strip());
}

double NotchContentModel::flankWidth() const
{
    return L::currentFlankWidth(m_state, m_constants);
}

QString NotchContentModel::speakingServiceName() const
{
    return caseName(L::activeSpeakingService(m_state));
}

AudioLevelMonitor *NotchContentModel::speakingLevels() const
{
    switch (L::activeSpeakingService(m_state)) {
    case L::SpeakingService::proactive:
        return m_env.proactive->speechService()->outputLevels();
    case L::SpeakingService::conversation:
        return m_env.conversation->speech()->outputLevels();
    case L::SpeakingService::none:
        break;
    }
    return nullptr;
}

QString NotchContentModel::timerText() const
{
    return L::timerText(m_state.timerPhase, focusTimer()->remainingText());
}

double NotchContentModel::timerRingProgress() const
{
    return L::timerRingProgress(m_state.timerPhase, focusTimer()->progress());
}

bool NotchContentModel::recordingActive() const
{
    return m_state.notetakerPhase == Notetaker::Phase::recording;
}

QString NotchContentModel::recordingLabel() const
{
    return recordingActive() ? QStringLiteral("Recording meeting") : QStringLiteral("Writing meeting notes");
}

bool NotchContentModel::plainBlackBackground() const
{
    return L::plainBlackBackground(m_state);
}

NotchSurface::Fill NotchContentModel::surfaceFill() const
{
    return L::surfaceFill(m_state);
}

ProactiveAccent NotchContentModel::surfaceAccent() const
{
    return L::surfaceAccent(m_state);
}

L::VoiceBackdrop NotchContentModel::voiceBackdrop() const
{
    return L::voiceBackdrop(m_state);
}

QString NotchContentModel::voiceBackdropName() const
{
    return caseName(voiceBackdrop());
}

bool NotchContentModel::voiceBackdropFades() const
{
    return L::voiceBackdropFades(voiceBackdrop());
}

VoiceGlowBackdrop::Mode NotchContentModel::voiceBackdropMode() const
{
    switch (voiceBackdrop()) {
    case L::VoiceBackdrop::selectionVoice:
    case L::VoiceBackdrop::askVoice:
        return VoiceGlowBackdrop::Mode::listening;
    case L::VoiceBackdrop::thinking:
        return VoiceGlowBackdrop::Mode::thinking;
    case L::VoiceBackdrop::assistant:
        return L::assistantGlowMode(m_state);
    case L::VoiceBackdrop::none:
    case L::VoiceBackdrop::narration:
    case L::VoiceBackdrop::proactiveSpeaking:
        break;
    }
    return VoiceGlowBackdrop::Mode::idle;
}

AudioLevelMonitor *NotchContentModel::backdropInput() const
{
    switch (voiceBackdrop()) {
    case L::VoiceBackdrop::narration:
        return m_env.narrationLevels;
    case L::VoiceBackdrop::selectionVoice:
        return m_env.selectionAssist->voiceLevels();
    case L::VoiceBackdrop::askVoice:
        return m_env.proactive->askVoice()->captureLevels();
    case L::VoiceBackdrop::thinking:
    case L::VoiceBackdrop::assistant:
        return m_env.conversation->speech()->inputLevels();
    case L::VoiceBackdrop::proactiveSpeaking:
        return m_env.proactive->speechService()->outputLevels();
    case L::VoiceBackdrop::none:
        break;
    }
    return nullptr;
}

AudioLevelMonitor *NotchContentModel::backdropOutput() const
{
    switch (voiceBackdrop()) {
    case L::VoiceBackdrop::thinking:
    case L::VoiceBackdrop::assistant:
        return m_env.conversation->speech()->outputLevels();
    default:
        return backdropInput();
    }
}

SpeechService *NotchContentModel::proactiveSpeech() const
{
    return m_env.proactive->speechService();
}

double NotchContentModel::glowIntensity() const
{
    return L::glowIntensity(m_state);
}

double NotchContentModel::glowPeriod() const
{
    return L::glowPeriod(m_state);
}

bool NotchContentModel::glowAnimated() const
{
    return L::glowAnimated(m_state);
}

bool NotchContentModel::glowTintIsSpring() const
{
    return L::glowTintIsSpring(m_state);
}

QString NotchContentModel::glowIdentity() const
{
    return L::glowIdentity(m_state);
}

double NotchContentModel::peekGlowOffset() const
{
    return L::peekGlowOffset(m_state, m_constants);
}

double NotchContentModel::peekGlowHeight() const
{
    return L::peekGlowHeight(m_state, m_constants);
}

bool NotchContentModel::showsSettingsShortcut() const
{
    return L::showsSettingsShortcut(m_state);
}

double NotchContentModel::settingsTopPadding() const
{
    return L::settingsShortcutTopPadding(m_state);
}

double NotchContentModel::shadowOpacity() const
{
    return L::shadowOpacity(m_state);
}

} // namespace Tessaline
