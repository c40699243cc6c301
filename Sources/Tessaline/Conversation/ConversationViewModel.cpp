#include "Tessaline/Conversation/ConversationViewModel.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/ClientErrorReporter.h"
#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Turn/AttachmentLoader.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

TESSALINE_LOGGING_CATEGORY(lcConversation, "Conversation")

namespace Tessaline {

namespace {

// "The distant past": long before any interaction.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

double milliseconds(Duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

ConversationViewModel::ConversationViewModel(FocusTimerManager &focusTimer, MemoryStore &memory,
                                             CalendarService &calendar, Services services,
                                             std::shared_ptr<AgentProvider> agentProvider,
                                             Duration conversationIdleTimeout,
                                             std::function<QDateTime()> conversationNow, QObject *parent)
    : QObject(parent), m_focusTimer(focusTimer), m_memory(memory), m_calendar(calendar), m_clock(services.clock),
      m_defaults(services.defaults), m_analytics(services.analytics), m_auth(services.auth),
      m_connectivity(services.connectivity), m_conversationIdleTimeout(conversationIdleTimeout), m_conversationNow(std::move(conversationNow)),
      m_speech(new SpeechService(services.speech, false, true, this)),
      m_errorReporter(new ClientErrorReporter(services.http, AppConfig(services.defaults), BundleInfo::current(), this)),
      m_transcript(new TranscriptModel(this)),
      m_reveal(new ConversationReveal(services.clock, services.reduceMotion, this)),
      m_pointing(new PointedHighlight(services.clock, this)),
      m_cards(new ConversationCards({services.auth, calendar, *m_transcript, *this}, this)),
      m_voice(new VoiceTurns({services.clock, *m_speech, services.auth, *m_errorReporter, services.connectivity,
                              *m_pointing},
                             this)),
      m_turn(new ConversationTurn({services.clock, services.defaults, services.analytics, services.auth,
                                   services.connectivity, *m_errorReporter, *m_speech, *m_transcript, focusTimer,
                                   memory, *m_reveal, *m_pointing, *m_cards, std::move(agentProvider)},
                                  this)),
      m_lastInteractionAt(distantPast()),
      m_lastConversationActivityAt(distantPast())
{
    calendarAccessIsFull = [calendar = &m_calendar] { return calendar->hasFullAccess(); };
    if (!m_conversationNow) {
        Clock *clock = &m_clock;
        m_conversationNow = [clock] { return clock->wallNow(); };
    }
    connectCollaborators();
}

ConversationViewModel::~ConversationViewModel() = default;

// The collaborators are owned children: each closure below dies with them.
void ConversationViewModel::connectCollaborators()
{
    // The speech service's changes are the conversation's own.
    connect(m_speech, &SpeechService::inputPhaseChanged, this, [this] {
        Q_EMIT speechStateChanged();
        announceDerived();
    });
    connect(m_speech, &SpeechService::outputPhaseChanged, this, [this] {
        Q_EMIT speechStateChanged();
        announceDerived();
    });
    connect(m_speech, &SpeechService::partialTranscriptChanged, this, &ConversationViewModel::speechStateChanged);
    connect(m_speech, &SpeechService::heardVoiceActivityChanged, this, &ConversationViewModel::speechStateChanged);

    m_reveal->messageText = [this](const QUuid &messageID) -> std::optional<QString> {
        const auto it = std::ranges::find(messages(), messageID, &ChatMessage::id);
        return it == messages().end() ? std::nullopt : std::optional(it->text);
    };
    m_reveal->isStreaming = [this] { return isStreaming(); };
    connect(m_reveal, &ConversationReveal::headChanged, this, &ConversationViewModel::revealHeadChanged);

    m_pointing->onShow = [this](const ScreenHighlight &highlight) {
        if (onShowPointedHighlight)
            onShowPointedHighlight(highlight);
    };
    m_pointing->onHide = [this] {
        if (onHidePointedHighlight)
            onHidePointedHighlight();
    };
    // The backend's vision service, unless another was given.
    m_pointing->analyzeScreen = [this](QByteArray image, QString question) {
        return analyzeScreen ? analyzeScreen(std::move(image), std::move(question))
                             : ScreenVision::analyzeDescribed(std::move(image), std::move(question), &m_auth, false);
    };

    auto requestReopen = [this] {
        if (onRequestReopen)
            onRequestReopen();
    };
    auto requestAutoClose = [this] {
        if (onRequestAutoClose)
            onRequestAutoClose();
    };
    auto setMessagesHere = [this](const QList<ChatMessage> &list) { setMessages(list); };

    m_cards->conversation = {
        .setMessages = setMessagesHere,
        .currentResultID = [this] { return currentResultID(); },
        .isStreaming = [this] { return isStreaming(); },
        .showAnswer =
            [this](const QString &text, const QUuid &messageID) {
                m_turn->setFinalAnswer(text, messageID);
                setRevealHead(revealEverything);
            },
        .newConversation = [this] { newConversation(); },
        .requestReopen = requestReopen,
        .requestAutoClose = requestAutoClose,
    };
    connect(m_cards, &ConversationCards::onboardingAppCatalogPresentedChanged, this,
            &ConversationViewModel::onboardingAppCatalogPresentedChanged);

    m_voice->conversation = {
        .markInteraction = [this] { markInteraction(); },
        .setInputText = [this](const QString &text) { setInputText(text); },
        .isStreaming = [this] { return isStreaming(); },
        .showFailure = [this](bool offline) { m_turn->showFailure(offline); },
        .send =
            [this](QList<Attachment> attachments, std::optional<ScreenHighlight> highlight,
                   std::shared_ptr<PendingValue<ScreenHighlight>> focus) {
                send(true, attachments, highlight, std::move(focus));
            },
        .onEmptyTurn =
            [this] {
                if (onEmptyVoiceTurn)
                    onEmptyVoiceTurn();
            },
        .onSelectionContextUsed =
            [this](const QUuid &selectionID) {
                if (onSelectionContextUsed)
                    onSelectionContextUsed(selectionID);
            },
    };
    connect(m_voice, &VoiceTurns::awaitingChanged, this, [this] {
        Q_EMIT isAwaitingVoiceTurnChanged();
        announceDerived();
    });

    m_turn->conversation = {
        .markInteraction = [this] { markInteraction(); },
        .inputText = [this] { return m_inputText; },
        .setInputText = [this](const QString &text) { setInputText(text); },
        .pendingAttachments = [this] { return m_pendingAttachments; },
        .setPendingAttachments = [this](const QList<Attachment> &attachments) { setPendingAttachments(attachments); },
        .setMessages = setMessagesHere,
        .appendText = [this](const QUuid &messageID, const QString &added) { appendText(messageID, added); },
        .hidesSearchInput = [this] { return hidesSearchInput(); },
        .noteActivity =
            [this] {
                m_lastConversationActivityAt = conversationNow();
                scheduleConversationReset();
            },
        .cancel = [this] { cancel(); },
        .requestCollapse =
            [this] {
                if (onRequestCollapse)
                    onRequestCollapse();
            },
        .requestReopen = requestReopen,
        .requestAutoClose = requestAutoClose,
        .appCatalogPresented =
            [this] {
                if (onAppCatalogPresented)
                    onAppCatalogPresented();
            },
        .highlightRegion =
            [this](const ScreenHighlight &highlight) {
                if (onHighlightRegion)
                    onHighlightRegion(highlight);
            },
        .screenReadingChanged =
            [this](bool active) {
                if (onScreenReadingChanged)
                    onScreenReadingChanged(active);
            },
        .calendarAccessIsFull = [this] { return calendarAccessIsFull && calendarAccessIsFull(); },
        .hasMeetingNotes = [this] { return hasMeetingNotes && hasMeetingNotes(); },
        .mcpToolSpecs = [this] { return mcpToolSpecs ? mcpToolSpecs() : QList<ToolSpec>{}; },
    };
    connect(m_turn, &ConversationTurn::isStreamingChanged, this, [this] {
        Q_EMIT isStreamingChanged();
        announceDerived();
    });
    connect(m_turn, &ConversationTurn::activityStatusChanged, this, &ConversationViewModel::activityStatusChanged);
    connect(m_turn, &ConversationTurn::activityAppChanged, this, &ConversationViewModel::activityAppChanged);
    connect(m_turn, &ConversationTurn::errorTextChanged, this, &ConversationViewModel::errorTextChanged);
    connect(m_turn, &ConversationTurn::contextFilesChanged, this, &ConversationViewModel::contextFilesChanged);
}

// State.

void ConversationViewModel::setMessages(const QList<ChatMessage> &messages)
{
    const bool wasEmpty = this->messages().isEmpty();
    m_transcript->setMessages(messages);
    m_reveal->noteMessagesReplaced();
    Q_EMIT messagesChanged();
    Q_EMIT currentResultChanged();
    Q_EMIT responseLayoutChanged();
    if (messages.isEmpty()) {
        m_conversationResetTask.cancel();
        m_conversationResetTask = {};
    } else if (wasEmpty) {
        m_lastConversationActivityAt = conversationNow();
        scheduleConversationReset();
    }
    announceDerived();
}

void ConversationViewModel::appendText(const QUuid &messageID, const QString &added)
{
    const std::optional<qsizetype> from = m_transcript->appendText(messageID, added);
    if (!from)
        return;
    m_reveal->noteAppended(messageID, *from, added);
    Q_EMIT messagesChanged();
    if (currentResultID() == messageID) {
        if (*from > 0) {
            Q_EMIT currentResultTextAppended(*from, added);
        } else {
            Q_EMIT currentResultChanged();
            Q_EMIT responseLayoutChanged();
        }
    }
    announceDerived();
}

std::optional<ChatMessage> ConversationViewModel::currentResult() const
{
    const QList<ChatMessage> &list = messages();
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (it->role == ChatRole::assistant)
            return *it;
    }
    return std::nullopt;
}

std::optional<QUuid> ConversationViewModel::currentResultID() const
{
    if (const auto result = currentResult())
        return result->id;
    return std::nullopt;
}

void ConversationViewModel::setInputText(const QString &text)
{
    if (m_inputText == text)
        return;
    m_inputText = text;
    Q_EMIT inputTextChanged();
}

void ConversationViewModel::setPendingAttachments(const QList<Attachment> &attachments)
{
    if (m_pendingAttachments != attachments) {
        m_pendingAttachments = attachments;
        Q_EMIT pendingAttachmentsChanged();
    }
    if (m_pendingAttachments.isEmpty())
        setAttachmentsRowHeight(0);
    announceDerived();
}

ConversationDisplayMode ConversationViewModel::displayMode() const
{
    const SpeechInputPhase phase = m_speech->inputPhase();
    if (phase == SpeechInputPhase::listening || phase == SpeechInputPhase::activating || m_voice->isAwaiting())
        return ConversationDisplayMode::wave;
    if (!m_pendingAttachments.isEmpty())
        return ConversationDisplayMode::input;
    if (const auto result = currentResult();
        result && (!result->text.isEmpty() || result->imageData || !result->widgets.isEmpty()))
        return ConversationDisplayMode::result;
    return isStreaming() ? ConversationDisplayMode::wave : ConversationDisplayMode::input;
}

NotchMotionState ConversationViewModel::motionState() const
{
    if (m_speech->inputPhase() == SpeechInputPhase::listening)
        return NotchMotionState::listening;
    if (m_voice->isAwaiting() || isStreaming())
        return NotchMotionState::thinking;
    if (m_speech->outputPhase() == SpeechOutputPhase::speaking)
        return NotchMotionState::speaking;
    return NotchMotionState::idle;
}

void ConversationViewModel::announceDerived()
{
    if (const ConversationDisplayMode mode = displayMode(); mode != m_announcedDisplayMode) {
        m_announcedDisplayMode = mode;
        Q_EMIT displayModeChanged();
    }
    if (const NotchMotionState state = motionState(); state != m_announcedMotionState) {
        m_announcedMotionState = state;
        Q_EMIT motionStateChanged();
    }
}

bool ConversationViewModel::hidesSearchInput() const
{
    const auto result = currentResult();
    return result && std::ranges::any_of(result->widgets, &NotchWidget::hidesSearchInput);
}

QString ConversationViewModel::activityAppName() const
{
    return activityApp() ? ConnectedAppIcon::caseName(activityApp()->kind) : QString();
}

ResponseLayout ConversationViewModel::responseLayout() const
{
    const std::optional<ChatMessage> result = currentResult();
    return ResponseLayout::plan(result ? result->widgets : QList<NotchWidget>{}, result && result->imageData,
                                responseFont(m_defaults));
}

QFont ConversationViewModel::responseFont(const Preferences &defaults)
{
    const double stored = defaults.doubleValue(DefaultsKey::responseFontSize);
    const double size = stored > 0 ? stored : 19.0;
    const std::optional<QString> style = defaults.stringValue(DefaultsKey::responseFont);
    QString family = Fonts::defaultFamily();
    if (style == QLatin1String("rounded"))
        family = Fonts::roundedFamily();
    else if (style == QLatin1String("mono"))
        family = Fonts::monoFamily();
    return Fonts::font(family, size);
}

void ConversationViewModel::setMeasured(double &field, double height)
{
    if (field == height)
        return;
    field = height;
    Q_EMIT measuredHeightsChanged();
}

void ConversationViewModel::setResultContentHeight(double height)
{
    setMeasured(m_resultContentHeight, height);
}

void ConversationViewModel::setSearchBoxHeight(double height)
{
    setMeasured(m_searchBoxHeight, height);
}

void ConversationViewModel::setWaveContentHeight(double height)
{
    setMeasured(m_waveContentHeight, height);
}

void ConversationViewModel::setSuggestionHeight(double height)
{
    setMeasured(m_suggestionHeight, height);
}

void ConversationViewModel::setAttachmentsRowHeight(double height)
{
    setMeasured(m_attachmentsRowHeight, height);
}

void ConversationViewModel::setListeningLineFull(bool full)
{
    if (m_listeningLineFull == full)
        return;
    m_listeningLineFull = full;
    Q_EMIT listeningLineFullChanged();
}

void ConversationViewModel::setLastInteractionAt(const QDateTime &when)
{
    if (m_lastInteractionAt == when)
        return;
    m_lastInteractionAt = when;
    Q_EMIT lastInteractionAtChanged();
}

// Resets and the idle check.

void ConversationViewModel::cancel()
{
    m_cards->stop();
    m_turn->cancelStream();
    m_voice->endAwaiting();
    m_speech->inputLevels()->stopIdleSwell();
    m_turn->cancelAutoClose();
    m_speech->stopSpeaking();
    m_turn->endScreenReading();
    m_pointing->hide();
    setActivityStatus(std::nullopt);
    if (!messages().isEmpty() && messages().last().isStreaming) {
        QList<ChatMessage> list = messages();
        list.last().isStreaming = false;
        setMessages(list);
    }
    setStreaming(false);
    m_reveal->showEverything();
}

void ConversationViewModel::newConversation()
{
    markInteraction();
    cancel();
    setMessages({});
    m_turn->forgetConversation();
    setPendingAttachments({});
    setInputText({});
    markInteraction();
    setErrorText(std::nullopt);
}

void ConversationViewModel::markInteraction()
{
    resetIfStale();
    setLastInteractionAt(m_clock.wallNow());
    m_analytics.noteInteraction();
    m_lastConversationActivityAt = conversationNow();
    scheduleConversationReset();
}

bool ConversationViewModel::isBusy() const
{
    return isHearingUser() || m_voice->isAwaiting() || isStreaming()
        || m_speech->outputPhase() == SpeechOutputPhase::speaking;
}

void ConversationViewModel::resetIfStale()
{
    if (isBusy())
        m_lastConversationActivityAt = conversationNow();
    else
        dropStaleThread();
}

void ConversationViewModel::dropStaleThread()
{
    if (messages().isEmpty() || onboardingAppCatalogPresented() || isBusy())
        return;
    const double idle = double(m_lastConversationActivityAt.msecsTo(conversationNow()));
    if (idle < milliseconds(m_conversationIdleTimeout))
        return;
    qCInfo(lcConversation) << "dropping a conversation idle for" << idle / 1000 << "seconds";
    cancel();
    setMessages({});
    m_turn->forgetConversation();
    setErrorText(std::nullopt);
}

void ConversationViewModel::scheduleConversationReset()
{
    m_conversationResetTask.cancel();
    m_conversationResetTask = {};
    if (messages().isEmpty() || onboardingAppCatalogPresented())
        return;
    const double elapsed = double(m_lastConversationActivityAt.msecsTo(conversationNow()));
    const double delay = std::max(milliseconds(m_conversationIdleTimeout) - elapsed, 1.0);
    m_conversationResetTask =
        m_clock.schedule(std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(delay)), this,
                         [this] {
                             resetIfStale();
                             if (!messages().isEmpty())
                                 scheduleConversationReset();
                         });
}

void ConversationViewModel::resetForSleep()
{
    if (isStreaming() || isHearingUser())
        return;
    if (!messages().isEmpty())
        newConversation();
}

// What the collaborators do, through the conversation's face.

NotchWidget ConversationViewModel::makeConnectionWidget(ConnectableApp app, const QUuid &userMessageID,
                                                        const QUuid &assistantID,
                                                        std::shared_ptr<AppCatalogModel> returnToCatalog)
{
    return m_cards->makeConnectionWidget(app, userMessageID, assistantID, std::move(returnToCatalog));
}

void ConversationViewModel::replaceConnectionWidget(const std::optional<NotchWidget> &widget, const QUuid &assistantID)
{
    m_cards->replaceConnectionWidget(widget, assistantID);
}

void ConversationViewModel::send(bool fromVoice, const QList<Attachment> &extraAttachments,
                                 const std::optional<ScreenHighlight> &pointedHighlight,
                                 std::shared_ptr<PendingValue<ScreenHighlight>> pointedFocus)
{
    m_turn->send(fromVoice, extraAttachments, pointedHighlight, std::move(pointedFocus));
}

void ConversationViewModel::toggleMic()
{
    m_voice->toggleMic();
}

void ConversationViewModel::startPushToTalk(const std::optional<SelectedText> &selection)
{
    m_voice->startPushToTalk(selection);
}

void ConversationViewModel::stopPushToTalk()
{
    m_voice->stopPushToTalk();
}

void ConversationViewModel::rejectListening()
{
    m_voice->rejectListening();
}

void ConversationViewModel::askAboutSelection(const SelectedText &selection)
{
    m_voice->askAboutSelection(selection);
}

void ConversationViewModel::ask(const QString &question, const SelectedText &selection)
{
    m_voice->ask(question, selection);
}

void ConversationViewModel::showCalendarDraft(const QString &title, const QDateTime &start, const QDateTime &end,
                                              const QString &notes)
{
    m_cards->showCalendarDraft(title, start, end, notes);
}

void ConversationViewModel::finishCalendarSave(const QString &result, const QUuid &messageID)
{
    m_cards->finishCalendarSave(result, messageID);
}

// Dropped files.

namespace {

// Loads the dropped files in their order, leaving out those that cannot be
// attached. Off the main thread.
QList<Attachment> loadAttachments(const QList<QUrl> &urls)
{
    QList<Attachment> attachments;
    for (const QUrl &url : urls) {
        if (std::optional<Attachment> attachment = AttachmentLoader::load(url))
            attachments << std::move(*attachment);
    }
    return attachments;
}

} // namespace

void ConversationViewModel::addDroppedFiles(const QList<QUrl> &urls)
{
    markInteraction();
    loadDroppedFiles(urls);
}

QCoro::Task<void> ConversationViewModel::loadDroppedFiles(QList<QUrl> urls)
{
    const QPointer<ConversationViewModel> self(this);
    const QList<Attachment> loaded = co_await QtConcurrent::run(loadAttachments, urls);
    if (!self || loaded.isEmpty())
        co_return;
    setPendingAttachments(m_pendingAttachments + loaded);
}

void ConversationViewModel::setOpenPrivacyPane(std::function<void(const QString &anchor)> open)
{
    m_cards->openPrivacyPane = std::move(open);
}

} // namespace Tessaline
