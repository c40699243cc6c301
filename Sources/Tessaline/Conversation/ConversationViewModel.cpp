#include "Tessaline/Conversation/ConversationViewModel.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendClient.h"
#include "Tessaline/Backend/ClientErrorReporter.h"
#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Turn/AttachmentLoader.h"
#include "Tessaline/Conversation/ResponseReveal.h"
#include "Tessaline/Conversation/SpeechService.h"
#include "Tessaline/Conversation/TaskActivityLabel.h"
#include "Tessaline/Conversation/TurnTools.h"
#include "Tessaline/Conversation/Widgets/AppCatalogWidget.h"
#include "Tessaline/Conversation/Widgets/AppConnectionWidget.h"
#include "Tessaline/Conversation/Widgets/CalendarWidgets.h"
#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Media/MusicPlaybackIntent.h"
#include "Tessaline/Features/Memory/MemoryStore.h"
#include "Tessaline/Features/ScreenAwareness/PointerContextCapture.h"
#include "Tessaline/Features/ScreenAwareness/ScreenAccessIntent.h"
#include "Tessaline/Features/ScreenAwareness/ScreenToolGate.h"
#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/Motion/ReduceMotion.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

TESSALINE_LOGGING_CATEGORY(lcConversation, "Conversation")
TESSALINE_LOGGING_CATEGORY(lcSelectionContext, "SelectionContext")

namespace Tessaline {

// The running turn's stream task: cancelling it stops listening to the
// stream, which wakes the task to its end and cancels the provider's work.
struct ConversationViewModel::TurnTask
{
    bool cancelled = false;
    std::optional<AgentEventStream> stream;

    void cancel()
    {
        cancelled = true;
        if (stream)
            stream->cancel();
    }
};

// What the stream task holds for the whole turn.
struct ConversationViewModel::TurnInputs
{
    QUuid assistantID;
    QDateTime startedAt;
    std::shared_ptr<AgentProvider> provider;
    TurnRequest request;
    bool fromVoice = false;
    QString question;
    QStringList previousRequests;
    QPointer<ProductAnalytics> analytics;
    QPointer<Clock> clock;
};

// The running reveal: each step schedules the next.
struct ConversationViewModel::RevealTask
{
    bool cancelled = false;
    ScheduledWork step;

    void cancel()
    {
        cancelled = true;
        step.cancel();
    }
};

// The pointed highlight's pending work: the wait for the narrowing, or the
// timer that hides the shown highlight. Cancelling it also cancels the
// narrowing it waits for.
struct ConversationViewModel::HighlightTask
{
    bool cancelled = false;
    ScheduledWork timer;
    std::shared_ptr<PendingValue<ScreenHighlight>> focus;

    void cancel()
    {
        cancelled = true;
        timer.cancel();
        if (focus)
            focus->cancel();
    }
};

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

bool isCardKind(const QString &kind)
{
    return kind == QLatin1String("AppCatalogPayload") || kind == QLatin1String("AppConnectionPayload");
}

ChatMessage newMessage(ChatRole role, QString text, QList<Attachment> attachments, bool streaming)
{
    ChatMessage message;
    message.id = QUuid::createUuid();
    message.role = role;
    message.text = std::move(text);
    message.attachments = std::move(attachments);
    message.isStreaming = streaming;
    return message;
}

} // namespace

ConversationViewModel::ConversationViewModel(FocusTimerManager &focusTimer, MemoryStore &memory,
                                             CalendarService &calendar, Services services,
                                             std::shared_ptr<AgentProvider> agentProvider,
                                             Duration conversationIdleTimeout,
                                             std::function<QDateTime()> conversationNow, QObject *parent)
    : QObject(parent), m_focusTimer(focusTimer), m_memory(memory), m_calendar(calendar), m_clock(services.clock),
      m_defaults(services.defaults), m_analytics(services.analytics), m_auth(services.auth),
      m_connectivity(services.connectivity), m_reduceMotion(services.reduceMotion),
      m_agentProvider(std::move(agentProvider)), m_conversationIdleTimeout(conversationIdleTimeout),
      m_conversationNow(std::move(conversationNow)), m_speech(new SpeechService(services.clock, this)),
      m_errorReporter(new ClientErrorReporter(services.http, AppConfig(services.defaults), BundleInfo::current(), this)),
      m_transcript(new TranscriptModel(this)),
      m_lastInteractionAt(distantPast()),
      m_lastConversationActivityAt(distantPast())
{
    calendarAccessIsFull = [calendar = &m_calendar] { return calendar->hasFullAccess(); };
    if (!m_conversationNow) {
        Clock *clock = &m_clock;
        m_conversationNow = [clock] { return clock->wallNow(); };
    }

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

    // Back online: the offline line goes a moment later, unless it changed.
    connect(&m_connectivity, &Connectivity::isOnlineChanged, this, [this](bool online) {
        if (!online || m_errorText != offlineErrorText)
            return;
        m_offlineRecovery.cancel();
        m_offlineRecovery = m_clock.schedule(offlineLineLinger, this, [this] {
            if (m_errorText == offlineErrorText)
                setErrorText(std::nullopt);
        });
    });
}

ConversationViewModel::~ConversationViewModel()
{
    // The turn's task wakes, finds the conversation gone and ends as
    // cancelled.
    if (m_streamTask)
        m_streamTask->cancel();
    if (m_revealTask)
        m_revealTask->cancel();
    if (m_pointedHighlightHideTask)
        m_pointedHighlightHideTask->cancel();
    if (m_pointedFocus)
        m_pointedFocus->cancel();
    if (m_pointerContext)
        m_pointerContext->cancel();
}

// State.

void ConversationViewModel::setMessages(const QList<ChatMessage> &messages)
{
    const bool wasEmpty = this->messages().isEmpty();
    m_transcript->setMessages(messages);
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
    if (phase == SpeechInputPhase::listening || phase == SpeechInputPhase::activating || m_isAwaitingVoiceTurn)
        return ConversationDisplayMode::wave;
    if (!m_pendingAttachments.isEmpty())
        return ConversationDisplayMode::input;
    if (const auto result = currentResult();
        result && (!result->text.isEmpty() || result->imageData || !result->widgets.isEmpty()))
        return ConversationDisplayMode::result;
    return m_isStreaming ? ConversationDisplayMode::wave : ConversationDisplayMode::input;
}

NotchMotionState ConversationViewModel::motionState() const
{
    if (m_speech->inputPhase() == SpeechInputPhase::listening)
        return NotchMotionState::listening;
    if (m_isAwaitingVoiceTurn || m_isStreaming)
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

void ConversationViewModel::setStreaming(bool streaming)
{
    if (m_isStreaming == streaming)
        return;
    m_isStreaming = streaming;
    Q_EMIT isStreamingChanged();
    announceDerived();
}

void ConversationViewModel::setAwaitingVoiceTurn(bool awaiting)
{
    if (m_isAwaitingVoiceTurn == awaiting)
        return;
    m_isAwaitingVoiceTurn = awaiting;
    Q_EMIT isAwaitingVoiceTurnChanged();
    announceDerived();
}

void ConversationViewModel::setActivityStatus(const std::optional<QString> &status)
{
    if (m_activityStatus != status) {
        m_activityStatus = status;
        Q_EMIT activityStatusChanged();
    }
    if (!m_activityStatus)
        setActivityApp(std::nullopt);
}

void ConversationViewModel::setActivityApp(const std::optional<ConnectedAppIcon::App> &app)
{
    if (m_activityApp == app)
        return;
    m_activityApp = app;
    Q_EMIT activityAppChanged();
}

QString ConversationViewModel::activityAppName() const
{
    return m_activityApp ? ConnectedAppIcon::caseName(m_activityApp->kind) : QString();
}

void ConversationViewModel::setErrorText(const std::optional<QString> &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

void ConversationViewModel::setRevealHead(double head)
{
    if (m_revealHead == head)
        return;
    m_revealHead = head;
    Q_EMIT revealHeadChanged();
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

// The send road.

std::pair<std::optional<PersonalDataSources>, ConversationViewModel::SourceScope>
ConversationViewModel::scopeStep(SourceScope scope, const std::optional<PersonalDataSources> &requested,
                                 bool contextualFollowUp)
{
    if (requested && !requested->empty())
        return {requested, SourceScope{requested, 3}};
    if (contextualFollowUp && scope.turnsLeft >= 1 && scope.sources) {
        --scope.turnsLeft;
        return {scope.sources, scope};
    }
    return {std::nullopt, SourceScope{}};
}

std::optional<PersonalDataSources> ConversationViewModel::personalDataSources(const QString &question)
{
    const auto requested = PersonalDataScope::requestedSources(question);
    // The follow-up test only matters when no source is named.
    const bool followUp = !requested && PersonalDataScope::isContextualFollowUp(question);
    auto [sources, scope] = scopeStep(m_scope, requested, followUp);
    m_scope = std::move(scope);
    return sources;
}

QStringList ConversationViewModel::previousRequests() const
{
    QStringList requests;
    for (const ChatMessage &message : messages()) {
        if (message.role == ChatRole::user)
            requests << message.text;
    }
    return requests.mid(std::max<qsizetype>(0, requests.size() - 5));
}

std::shared_ptr<AgentProvider> ConversationViewModel::provider()
{
    if (m_agentProvider)
        return m_agentProvider;
    auto client = std::make_shared<BackendClient>(m_auth, m_clock, AppConfig(m_defaults));
    const QPointer<ProductAnalytics> analytics(&m_analytics);
    client->makeActionReview = &ManagedActionModel::reviewCard;
    client->onIntegrationUsed = [analytics](const QString &provider) {
        if (analytics)
            analytics->track(AnalyticsEvent::integrationUsed,
                             {{AnalyticsField::provider, AnalyticsValue::category(provider)}});
    };
    return client;
}

bool ConversationViewModel::speaksResponses() const
{
    return m_defaults.boolValue(DefaultsKey::speakResponses);
}

void ConversationViewModel::send(bool fromVoice, const QList<Attachment> &extraAttachments,
                                 const std::optional<ScreenHighlight> &pointedHighlight,
                                 std::shared_ptr<PendingValue<ScreenHighlight>> pointedFocus)
{
    markInteraction();
    m_autoCloseTask.cancel();
    m_autoCloseTask = {};
    const QString question = m_inputText.trimmed();
    if ((question.isEmpty() && m_pendingAttachments.isEmpty()) || m_isStreaming) {
        if (pointedFocus)
            pointedFocus->cancel();
        return;
    }

    // What the previous turn left on screen, the connection cards included.
    stopConnectionCards();
    setErrorText(std::nullopt);
    setActivityStatus(std::nullopt);
    m_speech->stopSpeaking();

    hidePointedHighlight();
    m_pointedHighlight = pointedHighlight;
    if (pointedHighlight) {
        m_pointedFocus = std::move(pointedFocus);
    } else if (pointedFocus) {
        pointedFocus->cancel();
    }

    const QStringList earlier = previousRequests();
    const QList<Attachment> attachments = m_pendingAttachments + extraAttachments;
    const ChatMessage asked = newMessage(ChatRole::user, question, attachments, false);
    setMessages(messages() + QList{asked});
    setInputText({});
    markInteraction();
    setPendingAttachments({});

    if (m_defaults.boolValue(DefaultsKey::compactVoice)) {
        m_collapsedWhileThinking = true;
        if (onRequestCollapse)
            onRequestCollapse();
    }

    const ChatMessage placeholder = newMessage(ChatRole::assistant, {}, {}, true);
    const QDateTime startedAt = m_clock.wallNow();
    m_analytics.track(AnalyticsEvent::assistantRequestStarted,
                      {{AnalyticsField::operation, AnalyticsValue::id(placeholder.id)},
                       {AnalyticsField::entry, AnalyticsValue::category(fromVoice ? QStringLiteral("voice")
                                                                                  : QStringLiteral("keyboard"))}});
    setMessages(messages() + QList{placeholder});
    startReveal(placeholder.id);

    const std::optional<PersonalDataSources> sources = personalDataSources(question);

    TurnTools::Conditions conditions;
    conditions.sources = sources;
    conditions.fileIndexPresent = m_defaults.boolValue(DefaultsKey::fileContextEnabled);
    conditions.appleNotesOn = m_defaults.boolValue(AppleNotesPreference::enabledKey);
    conditions.calendarOn = AppleCalendarPreference::isOn(m_defaults) && calendarAccessIsFull && calendarAccessIsFull();
    conditions.browserExplicit = BrowserOpenIntent::isExplicit(question);
    conditions.screenIntent = ScreenAccessIntents::resolve(question, !attachments.isEmpty());
    conditions.rememberAsked = MemoryChangeIntent::requestsRemember(question);
    conditions.forgetAsked = MemoryChangeIntent::requestsForget(question);
    conditions.meetingNotesExist = hasMeetingNotes && hasMeetingNotes();
    conditions.musicExplicit = MusicPlaybackIntent::isExplicit(question);

    ToolTurn turn;
    turn.question = question;
    turn.screenIntent = conditions.screenIntent;
    turn.screenGate = std::make_shared<ScreenToolGate>(conditions.screenIntent);
    turn.focusTimer = &m_focusTimer;
    turn.memory = &m_memory;
    turn.auth = &m_auth;
    auto task = std::make_shared<TurnTask>();
    // The turn's tools live as long as its stream, which the task holds:
    // the maker holds the task weakly.
    turn.appConnectionsWidget = [model = QPointer(this), userID = asked.id, assistantID = placeholder.id,
                                 task = std::weak_ptr(task)](std::optional<ConnectableApp> app) {
        return appConnectionsWidget(model, userID, assistantID, task, app);
    };

    auto inputs = std::make_shared<TurnInputs>();
    inputs->assistantID = placeholder.id;
    inputs->startedAt = startedAt;
    inputs->provider = provider();
    inputs->request.conversationID = m_conversationID;
    inputs->request.contextState = m_conversationContext;
    inputs->request.text = question;
    inputs->request.attachments = attachments;
    inputs->request.tools = TurnTools::build(conditions, m_tools, turn, mcpToolSpecs ? mcpToolSpecs() : QList<ToolSpec>{});
    inputs->request.memoryFacts = m_memory.texts();
    inputs->request.timezone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    inputs->fromVoice = fromVoice;
    inputs->question = question;
    inputs->previousRequests = earlier;
    inputs->analytics = &m_analytics;
    inputs->clock = &m_clock;

    setStreaming(true);
    if (fromVoice && speaksResponses())
        m_speech->beginStreamingResponse(m_auth);

    qCInfo(lcConversation) << "sending a question of" << question.size() << "characters with" << attachments.size()
                           << "attachments and" << inputs->request.tools.size() << "tools";
    m_streamTask = task;
    runTurn(QPointer(this), std::move(task), std::move(inputs));
}

// The turn's stream task.

QCoro::Task<void> ConversationViewModel::runTurn(QPointer<ConversationViewModel> model, std::shared_ptr<TurnTask> task,
                                                 std::shared_ptr<TurnInputs> inputs)
{
    bool cancelled = task->cancelled;
    std::optional<ClientError> error;
    if (!cancelled) {
        task->stream.emplace(inputs->provider->runTurn(inputs->request));
        while (true) {
            auto next = co_await task->stream->next();
            if (!model) {
                cancelled = true;
                break;
            }
            if (task->cancelled)
                break;
            if (!next) {
                error = next.error();
                break;
            }
            if (!*next)
                break;
            if (model->apply(**next, *inputs)) {
                cancelled = true;
                break;
            }
            if (task->cancelled)
                break;
        }
        if (!cancelled && !task->cancelled && model)
            model->finishStreaming(inputs->assistantID, error, inputs->fromVoice);
    }

    cancelled = cancelled || task->cancelled || (error && isCancellation(*error));
    if (inputs->analytics) {
        const double latency = inputs->clock ? double(inputs->startedAt.msecsTo(inputs->clock->wallNow())) : 0.0;
        const QString outcome = cancelled ? QStringLiteral("cancelled")
            : error                       ? QStringLiteral("failed")
                                          : QStringLiteral("completed");
        inputs->analytics->track(cancelled || error ? AnalyticsEvent::assistantRequestFailed
                                                    : AnalyticsEvent::assistantRequestCompleted,
                                 {{AnalyticsField::operation, AnalyticsValue::id(inputs->assistantID)},
                                  {AnalyticsField::latency, AnalyticsValue::number(std::max(0.0, latency))},
                                  {AnalyticsField::outcome, AnalyticsValue::category(outcome)}});
    }
}

bool ConversationViewModel::hiddenBySearchlessWidget() const
{
    const auto result = currentResult();
    return result && std::ranges::any_of(result->widgets, &NotchWidget::hidesSearchInput);
}

void ConversationViewModel::reopenIfCollapsed()
{
    if (!m_collapsedWhileThinking)
        return;
    m_collapsedWhileThinking = false;
    if (onRequestReopen)
        onRequestReopen();
}

bool ConversationViewModel::apply(const AgentEvent &event, const TurnInputs &inputs)
{
    const QUuid &id = inputs.assistantID;
    const bool speaks = inputs.fromVoice && speaksResponses();
    switch (event.kind()) {
    case AgentEvent::Case::textDelta: {
        if (hiddenBySearchlessWidget())
            break;
        const QString &text = event.as<AgentEvent::TextDelta>()->text;
        if (m_activityStatus)
            setActivityStatus(std::nullopt);
        reopenIfCollapsed();
        showPointedHighlightIfNeeded();
        appendText(text, id);
        if (speaks)
            m_speech->appendStreamingResponse(text);
        break;
    }
    case AgentEvent::Case::status: {
        const auto *status = event.as<AgentEvent::Status>();
        const std::optional<QString> line =
            TaskActivityLabel::display(status->text, inputs.question, inputs.previousRequests);
        const std::optional<ConnectedAppIcon::App> mark = ConnectedAppIcon::forStatusApp(status->app);
        if (line && mark)
            setActivityApp(mark);
        else if (!(line && !mark && line == m_activityStatus))
            setActivityApp(std::nullopt);
        setActivityStatus(line);
        break;
    }
    case AgentEvent::Case::imageGenerated:
        reopenIfCollapsed();
        attachImage(event.as<AgentEvent::ImageGenerated>()->data, id);
        break;
    case AgentEvent::Case::widget: {
        const NotchWidget &widget = event.as<AgentEvent::Widget>()->widget;
        reopenIfCollapsed();
        if (isCardKind(widget.kind)) {
            setFinalAnswer({}, id);
            m_speech->stopSpeaking();
            // The card takes the place of every widget of the answer.
            replaceConnectionWidget(widget, id);
            if (onRequestReopen)
                onRequestReopen();
            if (widget.kind == QLatin1String("AppCatalogPayload") && onAppCatalogPresented)
                onAppCatalogPresented();
        } else {
            attachWidget(widget, id);
        }
        break;
    }
    case AgentEvent::Case::attachmentAdded: {
        const Attachment &attachment = event.as<AgentEvent::AttachmentAdded>()->attachment;
        const bool known = std::ranges::any_of(
            m_contextFiles, [&attachment](const Attachment &file) { return file.filename == attachment.filename; });
        if (!known) {
            m_contextFiles << attachment;
            Q_EMIT contextFilesChanged();
        }
        break;
    }
    case AgentEvent::Case::conversationID:
        m_conversationID = event.as<AgentEvent::ConversationID>()->id;
        break;
    case AgentEvent::Case::contextState:
        m_conversationContext = event.as<AgentEvent::ContextState>()->data;
        break;
    case AgentEvent::Case::guideFinished:
        m_autoCloseTask.cancel();
        m_autoCloseTask = {};
        m_collapsedWhileThinking = false;
        setFinalAnswer(event.as<AgentEvent::GuideFinished>()->text, id);
        if (onRequestReopen)
            onRequestReopen();
        break;
    case AgentEvent::Case::screenReadingActive: {
        const bool active = event.as<AgentEvent::ScreenReadingActive>()->active;
        if (active != m_screenReadingActive) {
            m_screenReadingActive = active;
            if (onScreenReadingChanged)
                onScreenReadingChanged(active);
        }
        break;
    }
    case AgentEvent::Case::highlightRegion:
        releasePointedHighlight();
        if (onHighlightRegion)
            onHighlightRegion(event.as<AgentEvent::HighlightRegion>()->highlight);
        break;
    case AgentEvent::Case::finalAnswer: {
        if (hiddenBySearchlessWidget())
            break;
        const QString &text = event.as<AgentEvent::FinalAnswer>()->text;
        setFinalAnswer(text, id);
        showPointedHighlightIfNeeded();
        if (speaks) {
            m_speech->beginStreamingResponse(m_auth);
            m_speech->appendStreamingResponse(text);
        }
        break;
    }
    case AgentEvent::Case::requestAutoClose:
        scheduleAutoClose();
        break;
    case AgentEvent::Case::guideCancelled:
        cancel();
        if (onRequestAutoClose)
            onRequestAutoClose();
        return true;
    }
    return false;
}

void ConversationViewModel::appendText(const QString &text, const QUuid &messageID)
{
    QList<ChatMessage> list = messages();
    const auto it = std::ranges::find(list, messageID, &ChatMessage::id);
    if (it == list.end())
        return;
    it->text += text;
    setMessages(list);
}

void ConversationViewModel::setFinalAnswer(const QString &text, const QUuid &messageID)
{
    QList<ChatMessage> list = messages();
    const auto it = std::ranges::find(list, messageID, &ChatMessage::id);
    if (it == list.end())
        return;
    it->text = text;
    setMessages(list);
}

void ConversationViewModel::attachImage(const QByteArray &image, const QUuid &messageID)
{
    QList<ChatMessage> list = messages();
    const auto it = std::ranges::find(list, messageID, &ChatMessage::id);
    if (it == list.end())
        return;
    if (!it->imageData) {
        it->imageData = image;
    } else {
        ChatMessage another = newMessage(ChatRole::assistant, {}, {}, false);
        another.imageData = image;
        list.insert(std::distance(list.begin(), it) + 1, another);
    }
    setMessages(list);
}

void ConversationViewModel::attachWidget(const NotchWidget &widget, const QUuid &messageID)
{
    QList<ChatMessage> list = messages();
    const auto it = std::ranges::find(list, messageID, &ChatMessage::id);
    if (it == list.end())
        return;
    if (widget.replacesRepeats) {
        const auto same = std::ranges::find(it->widgets, widget.kind, &NotchWidget::kind);
        if (same != it->widgets.end()) {
            *same = widget;
            setMessages(list);
            return;
        }
    }
    // At most four widgets under one answer; a fifth is not shown.
    if (it->widgets.size() > 3) {
        qCInfo(lcConversation) << "a fifth widget was left out:" << widget.kind;
        return;
    }
    it->widgets << widget;
    setMessages(list);
}

void ConversationViewModel::finishStreaming(const QUuid &messageID, const std::optional<ClientError> &error,
                                            bool fromVoice)
{
    setActivityStatus(std::nullopt);
    m_speech->inputLevels()->stopIdleSwell();
    reopenIfCollapsed();
    if (m_screenReadingActive) {
        m_screenReadingActive = false;
        if (onScreenReadingChanged)
            onScreenReadingChanged(false);
    }

    QList<ChatMessage> list = messages();
    if (const auto it = std::ranges::find(list, messageID, &ChatMessage::id); it != list.end()) {
        it->isStreaming = false;
        const bool textEmpty = it->text.isEmpty();
        const bool nothingShown = textEmpty && !it->imageData && it->widgets.isEmpty();
        if (error) {
            if (fromVoice)
                m_speech->stopSpeaking();
            if (!isCancellation(*error)) {
                m_errorReporter->report(m_auth, QStringLiteral("assistant"), error);
                setErrorText(ClientFailure::isOffline(m_connectivity, error) ? offlineErrorText : genericErrorText);
                qCInfo(lcConversation) << "the turn failed:" << ClientFailure::code(*error).code;
            }
            if (nothingShown)
                list.erase(it);
        } else {
            if (nothingShown)
                it->text = emptyAnswerText;
            if (fromVoice) {
                if (!textEmpty && speaksResponses())
                    m_speech->finishStreamingResponse();
                else
                    m_speech->stopSpeaking();
            }
        }
        setMessages(list);
    }

    setStreaming(false);
    m_streamTask.reset();
    m_lastConversationActivityAt = conversationNow();
    scheduleConversationReset();

    if (error)
        hidePointedHighlight();
    else
        showPointedHighlightIfNeeded();
}

void ConversationViewModel::scheduleAutoClose()
{
    m_autoCloseTask.cancel();
    m_autoCloseTask = m_clock.schedule(m_autoCloseDelay, this, [this] {
        if (onRequestAutoClose)
            onRequestAutoClose();
    });
}

// Resets and the idle check.

void ConversationViewModel::cancel()
{
    stopConnectionCards();
    if (m_streamTask) {
        m_streamTask->cancel();
        m_streamTask.reset();
    }
    endAwaitingVoiceTurn();
    m_speech->inputLevels()->stopIdleSwell();
    m_autoCloseTask.cancel();
    m_autoCloseTask = {};
    m_speech->stopSpeaking();
    if (m_screenReadingActive) {
        m_screenReadingActive = false;
        if (onScreenReadingChanged)
            onScreenReadingChanged(false);
    }
    hidePointedHighlight();
    setActivityStatus(std::nullopt);
    if (!messages().isEmpty() && messages().last().isStreaming) {
        QList<ChatMessage> list = messages();
        list.last().isStreaming = false;
        setMessages(list);
    }
    setStreaming(false);
    if (m_revealTask)
        m_revealTask->cancel();
    setRevealHead(revealEverything);
}

void ConversationViewModel::newConversation()
{
    markInteraction();
    cancel();
    setMessages({});
    m_conversationID.reset();
    m_conversationContext.reset();
    setPendingAttachments({});
    if (!m_contextFiles.isEmpty()) {
        m_contextFiles.clear();
        Q_EMIT contextFilesChanged();
    }
    setInputText({});
    markInteraction();
    setErrorText(std::nullopt);
    m_scope = {};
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
    return isHearingUser() || m_isAwaitingVoiceTurn || m_isStreaming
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
    if (messages().isEmpty() || m_onboardingAppCatalogPresented || m_isStreaming || isHearingUser()
        || m_isAwaitingVoiceTurn || m_speech->outputPhase() == SpeechOutputPhase::speaking)
        return;
    const double idle = double(m_lastConversationActivityAt.msecsTo(conversationNow()));
    if (idle < milliseconds(m_conversationIdleTimeout))
        return;
    qCInfo(lcConversation) << "dropping a conversation idle for" << idle / 1000 << "seconds";
    cancel();
    setMessages({});
    m_conversationID.reset();
    m_conversationContext.reset();
    if (!m_contextFiles.isEmpty()) {
        m_contextFiles.clear();
        Q_EMIT contextFilesChanged();
    }
    setErrorText(std::nullopt);
    m_scope = {};
}

void ConversationViewModel::scheduleConversationReset()
{
    m_conversationResetTask.cancel();
    m_conversationResetTask = {};
    if (messages().isEmpty() || m_onboardingAppCatalogPresented)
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
    if (m_isStreaming || isHearingUser())
        return;
    if (!messages().isEmpty())
        newConversation();
}

// The reveal.

void ConversationViewModel::startReveal(const QUuid &messageID)
{
    if (m_revealTask)
        m_revealTask->cancel();
    setRevealHead(0);
    auto task = std::make_shared<RevealTask>();
    m_revealTask = task;
    task->step = m_clock.schedule(Duration::zero(), this, [this, messageID, task] {
        if (task->cancelled)
            return;
        if (m_reduceMotion.enabled()) {
            setRevealHead(revealEverything);
            return;
        }
        revealStep(messageID, task);
    });
}

void ConversationViewModel::revealStep(const QUuid &messageID, std::shared_ptr<RevealTask> task)
{
    if (task->cancelled)
        return;
    const QList<ChatMessage> &list = messages();
    const auto it = std::ranges::find(list, messageID, &ChatMessage::id);
    if (it == list.end())
        return;
    const double target = ResponseReveal::wordCount(it->text) + revealLead;
    if (m_revealHead < target)
        setRevealHead(m_revealHead + std::max((target - m_revealHead) / revealCatchUpDivisor, revealMinimumStep));
    if (!m_isStreaming && target <= m_revealHead)
        return;
    task->step = m_clock.schedule(revealStepInterval, this, [this, messageID, task] { revealStep(messageID, task); });
}

// Voice turns.

void ConversationViewModel::startDictation(bool holdToTalk)
{
    const QPointer<ConversationViewModel> self(this);
    // Either may come from any thread: each hops to the main thread first.
    auto onFinal = [self](QString transcript) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, transcript] {
            if (self)
                self->acceptVoiceTranscript(transcript);
        }, Qt::QueuedConnection);
    };
    auto onError = [self](QString) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self)
                self->voiceFailed();
        }, Qt::QueuedConnection);
    };
    m_speech->startDictation(true, holdToTalk, std::move(onFinal), std::move(onError));
}

void ConversationViewModel::cancelPointerContext()
{
    if (m_pointerContext)
        m_pointerContext->cancel();
    m_pointerContext.reset();
}

void ConversationViewModel::toggleMic()
{
    markInteraction();
    if (m_speech->inputPhase() == SpeechInputPhase::listening) {
        beginAwaitingVoiceTurn();
        m_speech->stopDictation(true);
        return;
    }
    startDictation(false);
}

void ConversationViewModel::startPushToTalk(const std::optional<SelectedText> &selection)
{
    if (m_speech->inputPhase() == SpeechInputPhase::listening || m_isStreaming)
        return;
    markInteraction();
    cancelPointerContext();
    m_voiceSelection = selection;
    if (selection)
        qCInfo(lcSelectionContext).noquote() << "hold-to-talk started with selected text from" << selection->appName
                                             << QStringLiteral("(%1 chars)").arg(selection->text.size());
    startDictation(true);
}

void ConversationViewModel::stopPushToTalk()
{
    if (m_speech->inputPhase() != SpeechInputPhase::listening)
        return;
    const QString partial = m_speech->partialTranscript().trimmed();
    if (m_speech->heardVoiceActivity() || !partial.isEmpty()) {
        beginAwaitingVoiceTurn();
        m_speech->stopDictation(true);
        return;
    }
    rejectListening();
    if (onEmptyVoiceTurn)
        onEmptyVoiceTurn();
}

void ConversationViewModel::rejectListening()
{
    markInteraction();
    cancelPointerContext();
    m_voiceSelection.reset();
    endAwaitingVoiceTurn();
    m_speech->stopDictation(false);
}

void ConversationViewModel::beginAwaitingVoiceTurn()
{
    setAwaitingVoiceTurn(true);
    m_awaitingVoiceTurnTimeout.cancel();
    m_awaitingVoiceTurnTimeout = m_clock.schedule(awaitingVoiceTurnLimit, this, [this] { endAwaitingVoiceTurn(); });
}

void ConversationViewModel::endAwaitingVoiceTurn()
{
    m_awaitingVoiceTurnTimeout.cancel();
    m_awaitingVoiceTurnTimeout = {};
    setAwaitingVoiceTurn(false);
}

void ConversationViewModel::acceptVoiceTranscript(const QString &transcript)
{
    endAwaitingVoiceTurn();
    const std::optional<SelectedText> selection = std::exchange(m_voiceSelection, std::nullopt);
    const QString question = transcript.trimmed();
    if (question.isEmpty()) {
        m_speech->inputLevels()->stopIdleSwell();
        setInputText({});
        markInteraction();
        if (onEmptyVoiceTurn)
            onEmptyVoiceTurn();
        return;
    }
    setInputText(question);
    markInteraction();
    QList<Attachment> attachments;
    if (selection) {
        attachments << selection->attachment();
        qCInfo(lcSelectionContext).noquote()
            << QStringLiteral("voice question sent with selected text attached (%1 chars, question %2 chars)")
                   .arg(selection->text.size())
                   .arg(question.size());
        if (onSelectionContextUsed)
            onSelectionContextUsed(selection->id);
    }
    if (m_pointerContext) {
        sendPointing(std::exchange(m_pointerContext, nullptr), question, attachments);
        return;
    }
    send(true, attachments);
}

QCoro::Task<void> ConversationViewModel::sendPointing(std::shared_ptr<PendingValue<PointerContext>> pending,
                                                      QString question, QList<Attachment> attachments)
{
    const QPointer<ConversationViewModel> self(this);
    const std::optional<PointerContext> context = co_await pending->wait();
    if (!self)
        co_return;
    // The question points when the pointer moved or its words point.
    std::optional<ScreenHighlight> highlight;
    std::shared_ptr<PendingValue<ScreenHighlight>> focus;
    if (context && (context->moved || PointerContext::refersToSomethingShown(question))) {
        attachments << context->attachments();
        highlight = context->circledHighlight;
        if (highlight)
            focus = narrowCircle(*context, question);
    }
    send(true, attachments, highlight, std::move(focus));
}

void ConversationViewModel::askAboutSelection(const SelectedText &selection)
{
    if (isHearingUser() || m_isStreaming)
        return;
    cancelPointerContext();
    m_voiceSelection = selection;
    qCInfo(lcSelectionContext).noquote() << "ask button started listening with selected text from"
                                         << selection.appName << QStringLiteral("(%1 chars)").arg(selection.text.size());
    toggleMic();
}

void ConversationViewModel::ask(const QString &question, const SelectedText &selection)
{
    const QString trimmed = question.trimmed();
    if (trimmed.isEmpty() || m_isStreaming)
        return;
    cancelPointerContext();
    setInputText(trimmed);
    markInteraction();
    qCInfo(lcSelectionContext).noquote()
        << QStringLiteral("summary card question sent with selected text attached (%1 chars, question %2 chars)")
               .arg(selection.text.size())
               .arg(trimmed.size());
    if (onSelectionContextUsed)
        onSelectionContextUsed(selection.id);
    send(true, {selection.attachment()});
}

void ConversationViewModel::voiceFailed()
{
    endAwaitingVoiceTurn();
    cancelPointerContext();
    m_voiceSelection.reset();
    m_errorReporter->report(m_auth, QStringLiteral("speech"), std::nullopt);
    setErrorText(m_connectivity.isOnline() ? genericErrorText : offlineErrorText);
}

// Pointing.

std::shared_ptr<PendingValue<ScreenHighlight>> ConversationViewModel::narrowCircle(const PointerContext &context,
                                                                                   const QString &question)
{
    if (!context.circledArea)
        return nullptr;
    const QRectF onDisplay = context.circledArea->circled.intersected(context.circledArea->displayBounds);
    if (onDisplay.isEmpty())
        return nullptr;
    if (onDisplay.width() * onDisplay.height() < narrowableCircleArea)
        return nullptr;
    if (!context.image)
        return nullptr;
    auto result = std::make_shared<PendingValue<ScreenHighlight>>();
    runNarrowing(result, *context.image, question, *context.circledArea);
    return result;
}

QCoro::Task<void> ConversationViewModel::runNarrowing(std::shared_ptr<PendingValue<ScreenHighlight>> result,
                                                      QByteArray image, QString question,
                                                      PointerContext::CircledArea area)
{
    const QString narrowing = PointerContextCapture::narrowingQuestion(question);
    auto request = analyzeScreen ? analyzeScreen(image, narrowing)
                                 : ScreenVision::analyze(image, narrowing, &m_auth, false);
    const std::expected<ScreenAnalysis, QString> analysis = co_await std::move(request);
    if (result->isCancelled())
        co_return;
    if (!analysis) {
        result->settle(std::nullopt);
        co_return;
    }
    QList<QRectF> parts;
    for (const ScreenAnalysis::Highlight &highlight : analysis->highlights)
        parts << highlight.normalizedRect;
    result->settle(PointerContextCapture::narrowedHighlight(parts, area));
}

namespace {

QCoro::Task<void> forwardResult(std::shared_ptr<PendingValue<ScreenHighlight>> focus,
                                std::shared_ptr<Outcome<std::optional<ScreenHighlight>>> race, ScheduledWork timer)
{
    std::optional<ScreenHighlight> value = co_await focus->wait();
    timer.cancel();
    race->settle(std::move(value));
}

} // namespace

QCoro::Task<std::optional<ScreenHighlight>>
ConversationViewModel::resultOf(std::shared_ptr<PendingValue<ScreenHighlight>> focus, Duration within, Clock *clock)
{
    // Whichever comes first: the narrowing, or the time limit, which
    // cancels the narrowing.
    auto race = std::make_shared<Outcome<std::optional<ScreenHighlight>>>();
    const ScheduledWork timer = clock->schedule(within, [focus, race] {
        race->settle(std::nullopt);
        focus->cancel();
    });
    forwardResult(focus, race, timer);
    co_return co_await race->wait();
}

QCoro::Task<void> ConversationViewModel::awaitPointedFocus(std::shared_ptr<HighlightTask> task,
                                                           std::shared_ptr<PendingValue<ScreenHighlight>> focus,
                                                           ScreenHighlight drawn)
{
    const QPointer<ConversationViewModel> self(this);
    const std::optional<ScreenHighlight> narrowed = co_await resultOf(std::move(focus), m_pointedFocusWait, &m_clock);
    if (!self || task->cancelled)
        co_return;
    m_pointedHighlightHideTask.reset();
    presentPointedHighlight(narrowed ? *narrowed : drawn);
}

void ConversationViewModel::showPointedHighlightIfNeeded()
{
    if (!m_pointedHighlight || m_pointedHighlightShown || m_pointedHighlightHideTask)
        return;
    if (!m_pointedFocus) {
        presentPointedHighlight(*m_pointedHighlight);
        return;
    }
    auto focus = std::exchange(m_pointedFocus, nullptr);
    auto task = std::make_shared<HighlightTask>();
    task->focus = focus;
    m_pointedHighlightHideTask = task;
    awaitPointedFocus(std::move(task), std::move(focus), *m_pointedHighlight);
}

void ConversationViewModel::presentPointedHighlight(const ScreenHighlight &highlight)
{
    m_pointedHighlightShown = true;
    if (onShowPointedHighlight)
        onShowPointedHighlight(highlight);
    auto task = std::make_shared<HighlightTask>();
    m_pointedHighlightHideTask = task;
    task->timer = m_clock.schedule(m_pointedHighlightVisibleFor, this, [this, task] {
        if (task->cancelled)
            return;
        hidePointedHighlight();
    });
}

void ConversationViewModel::releasePointedHighlight()
{
    m_pointedHighlight.reset();
    m_pointedHighlightShown = false;
    if (m_pointedFocus)
        m_pointedFocus->cancel();
    m_pointedFocus.reset();
    if (m_pointedHighlightHideTask)
        m_pointedHighlightHideTask->cancel();
    m_pointedHighlightHideTask.reset();
}

void ConversationViewModel::hidePointedHighlight()
{
    const bool shown = m_pointedHighlightShown;
    releasePointedHighlight();
    if (shown && onHidePointedHighlight)
        onHidePointedHighlight();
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

// Connection cards.

std::shared_ptr<ManagedIntegrations> ConversationViewModel::managed()
{
    if (!m_managed) {
        m_managed = std::shared_ptr<ManagedIntegrations>(new ManagedIntegrations(m_auth),
                                                         [](ManagedIntegrations *store) { store->deleteLater(); });
        // Widget writes read times in the same zone as the local calendar.
        m_managed->currentTimeZone = [calendar = &m_calendar] { return calendar->currentTimeZone(); };
    }
    return m_managed;
}

bool ConversationViewModel::isStillCurrent(const QUuid &assistantID) const
{
    return currentResultID() == assistantID;
}

NotchWidget ConversationViewModel::catalogWidget(std::shared_ptr<AppCatalogModel> catalog)
{
    return NotchWidget::make(AppCatalogPayload{std::move(catalog)});
}

NotchWidget ConversationViewModel::makeAppCatalog(const QUuid &userMessageID, const QUuid &assistantID)
{
    if (m_activeAppCatalog)
        m_activeAppCatalog->stop();
    const QPointer<ConversationViewModel> self(this);
    auto onSelect = [self, userMessageID, assistantID](ConnectableApp app) {
        if (self)
            self->catalogSelected(app, userMessageID, assistantID);
    };
    auto onDismiss = [self, userMessageID, assistantID] {
        if (self)
            self->catalogDismissed(userMessageID, assistantID);
    };
    m_activeAppCatalog = std::shared_ptr<AppCatalogModel>(new AppCatalogModel(managed(), onSelect, onDismiss),
                                                          [](AppCatalogModel *model) { model->deleteLater(); });
    return catalogWidget(m_activeAppCatalog);
}

NotchWidget ConversationViewModel::makeConnectionWidget(ConnectableApp app, const QUuid &userMessageID,
                                                        const QUuid &assistantID,
                                                        std::shared_ptr<AppCatalogModel> returnToCatalog)
{
    const QPointer<ConversationViewModel> self(this);
    auto onConnected = [self, app, assistantID, returnToCatalog] {
        if (self)
            self->connectionConnected(app, assistantID, returnToCatalog);
    };
    auto onDismiss = [self, userMessageID, assistantID, returnToCatalog] {
        if (self)
            self->connectionLeft(userMessageID, assistantID, returnToCatalog);
    };
    m_activeConnectionPrompt = std::shared_ptr<AppConnectionModel>(
        new AppConnectionModel(app, managed(), onConnected, onDismiss),
        [](AppConnectionModel *model) { model->deleteLater(); });
    return NotchWidget::make(AppConnectionPayload{m_activeConnectionPrompt});
}

void ConversationViewModel::replaceConnectionWidget(const std::optional<NotchWidget> &widget, const QUuid &assistantID)
{
    QList<ChatMessage> list = messages();
    const auto it = std::ranges::find(list, assistantID, &ChatMessage::id);
    if (it == list.end())
        return;
    it->widgets.clear();
    if (widget)
        it->widgets << *widget;
    setMessages(list);
}

void ConversationViewModel::catalogSelected(ConnectableApp app, QUuid userMessageID, QUuid assistantID)
{
    if (!isStillCurrent(assistantID) || m_isStreaming || !m_activeAppCatalog || m_activeAppCatalog->stopped())
        return;
    replaceConnectionWidget(makeConnectionWidget(app, userMessageID, assistantID, m_activeAppCatalog), assistantID);
}

void ConversationViewModel::catalogDismissed(QUuid userMessageID, QUuid assistantID)
{
    if (!isStillCurrent(assistantID))
        return;
    if (const auto prompt = std::exchange(m_activeConnectionPrompt, nullptr))
        prompt->stop();
    m_activeAppCatalog.reset();
    removeExchange(userMessageID, assistantID);
    if (onRequestAutoClose)
        onRequestAutoClose();
}

bool ConversationViewModel::returnToCatalog(const std::shared_ptr<AppCatalogModel> &catalog, const QUuid &assistantID)
{
    if (!catalog || catalog != m_activeAppCatalog || catalog->stopped())
        return false;
    replaceConnectionWidget(catalogWidget(catalog), assistantID);
    return true;
}

void ConversationViewModel::connectionConnected(ConnectableApp app, QUuid assistantID,
                                                std::shared_ptr<AppCatalogModel> returnToCatalog)
{
    if (!isStillCurrent(assistantID) || m_isStreaming)
        return;
    m_activeConnectionPrompt.reset();
    if (this->returnToCatalog(returnToCatalog, assistantID))
        return;
    replaceConnectionWidget(std::nullopt, assistantID);
    setFinalAnswer(ConnectableApps::title(app) + QStringLiteral(" is connected."), assistantID);
    setRevealHead(revealEverything);
    if (onRequestReopen)
        onRequestReopen();
}

void ConversationViewModel::connectionLeft(QUuid userMessageID, QUuid assistantID,
                                           std::shared_ptr<AppCatalogModel> returnToCatalog)
{
    if (!isStillCurrent(assistantID))
        return;
    m_activeConnectionPrompt.reset();
    if (this->returnToCatalog(returnToCatalog, assistantID))
        return;
    removeExchange(userMessageID, assistantID);
    if (onRequestAutoClose)
        onRequestAutoClose();
}

void ConversationViewModel::removeExchange(const QUuid &userMessageID, const QUuid &assistantID)
{
    QList<ChatMessage> list = messages();
    list.removeIf([&](const ChatMessage &message) { return message.id == userMessageID || message.id == assistantID; });
    setMessages(list);
}

void ConversationViewModel::stopConnectionCards()
{
    if (const auto prompt = std::exchange(m_activeConnectionPrompt, nullptr))
        prompt->stop();
    if (const auto catalog = std::exchange(m_activeAppCatalog, nullptr))
        catalog->stop();
}

void ConversationViewModel::setOnboardingAppCatalogVisible(bool visible)
{
    if (visible) {
        if (m_onboardingAppCatalogPresented)
            return;
        newConversation();
        m_onboardingAppCatalogPresented = true;
        Q_EMIT onboardingAppCatalogPresentedChanged();
        const ChatMessage shown = newMessage(ChatRole::assistant, {}, {}, false);
        setMessages(messages() + QList{shown});
        // The user message id names no message: there was no question.
        const NotchWidget widget = makeAppCatalog(QUuid::createUuid(), shown.id);
        if (m_activeAppCatalog && !m_activeAppCatalog->stopped())
            m_activeAppCatalog->setExpanded(true);
        replaceConnectionWidget(widget, shown.id);
        if (onRequestReopen)
            onRequestReopen();
        return;
    }
    if (!m_onboardingAppCatalogPresented)
        return;
    m_onboardingAppCatalogPresented = false;
    Q_EMIT onboardingAppCatalogPresentedChanged();
    newConversation();
    if (onRequestAutoClose)
        onRequestAutoClose();
}

QCoro::Task<std::optional<NotchWidget>>
ConversationViewModel::appConnectionsWidget(QPointer<ConversationViewModel> model, QUuid userMessageID,
                                            QUuid assistantID, std::weak_ptr<TurnTask> task,
                                            std::optional<ConnectableApp> app)
{
    // A turn that has ended is as good as cancelled.
    const auto stillWanted = [&] {
        const auto running = task.lock();
        return model && running && !running->cancelled && model->isStillCurrent(assistantID);
    };
    if (!stillWanted())
        co_return std::nullopt;
    if (!app)
        co_return model->makeAppCatalog(userMessageID, assistantID);
    const std::shared_ptr<ManagedIntegrations> store = model->managed();
    co_await store->refresh();
    if (!stillWanted())
        co_return std::nullopt;
    co_return model->makeConnectionWidget(*app, userMessageID, assistantID, nullptr);
}

QCoro::Task<void> ConversationViewModel::loadDroppedFiles(QList<QUrl> urls)
{
    const QPointer<ConversationViewModel> self(this);
    const QList<Attachment> loaded = co_await QtConcurrent::run(loadAttachments, urls);
    if (!self || loaded.isEmpty())
        co_return;
    setPendingAttachments(m_pendingAttachments + loaded);
}

// The calendar draft card.

namespace {

const QString createdPrefix = QStringLiteral("Created \"");
const QString updatedPrefix = QStringLiteral("Updated \"");
const QString partialUpdateMark = QStringLiteral("wasn't updated:");

// What every draft of this card shares, whichever calendar receives it.
CalendarComposePayload draftPayload(const QString &title, const CalendarEventTiming &timing, const QString &notes)
{
    CalendarComposePayload payload;
    payload.title = title;
    payload.timing = timing;
    payload.notes = notes;
    payload.heading = QStringLiteral("New event");
    payload.saveTitle = QStringLiteral("Save");
    payload.workingLabel = QStringLiteral("Adding");
    payload.doneLabel = QStringLiteral("Added");
    payload.successPrefix = createdPrefix;
    return payload;
}

} // namespace

void ConversationViewModel::showCalendarDraft(const QString &title, const QDateTime &start, const QDateTime &end,
                                              const QString &notes)
{
    const QTimeZone zone = m_calendar.currentTimeZone();
    const auto timing = CalendarEventTiming::make(CalendarEventTiming::internetDateTime(start, zone),
                                                  CalendarEventTiming::internetDateTime(end, zone), zone);
    if (!timing)
        return;

    CalendarComposePayload payload = draftPayload(title, *timing, notes);
    // The draft reports its saves to this conversation.
    payload.conversation = this;
    const std::shared_ptr<ManagedIntegrations> managedStore = managed();
    if (managedStore->selectedAccount(QStringLiteral("googlecalendar"))) {
        // One request id for the card: every save of it repeats the request.
        const QUuid requestID = QUuid::createUuid();
        payload.icon = WidgetIcon::app(WidgetIcon::Mark::googleCalendar);
        // The card's write keeps the store alive while it runs.
        payload.create = [store = managedStore, requestID](QString eventTitle, QString eventStart,
                                                        std::optional<QString> eventEnd,
                                                        std::optional<QString> eventNotes) {
            return store->createCalendarEvent(requestID, std::move(eventTitle), std::move(eventStart),
                                              std::move(eventEnd), std::move(eventNotes));
        };
    } else {
        payload.icon = WidgetIcon::app(WidgetIcon::Mark::appleCalendar);
        payload.calendarName = m_calendar.defaultCalendarName();
        CalendarService *calendar = &m_calendar;
        payload.create = [calendar](QString eventTitle, QString eventStart, std::optional<QString> eventEnd,
                                    std::optional<QString> eventNotes) {
            return calendar->createEvent(std::move(eventTitle), std::move(eventStart), std::move(eventEnd),
                                         std::move(eventNotes), std::nullopt);
        };
    }

    NotchWidget widget = NotchWidget::make(std::move(payload));
    ChatMessage message = newMessage(ChatRole::assistant, QString(), {}, false);
    message.widgets = {widget};

    newConversation();
    QList<ChatMessage> list = messages();
    list.append(message);
    setMessages(list);
    qCInfo(lcConversation) << "showing a calendar draft";
    if (onRequestReopen)
        onRequestReopen();
}

void ConversationViewModel::finishCalendarSave(const QString &result, const QUuid &messageID)
{
    if (currentResultID() != messageID)
        return;
    if (!result.startsWith(createdPrefix) && !result.startsWith(updatedPrefix))
        return;
    if (result.contains(partialUpdateMark))
        return;
    newConversation();
    if (onRequestAutoClose)
        onRequestAutoClose();
}

} // namespace Tessaline
