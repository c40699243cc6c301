#include "Tessaline/Conversation/ConversationTurn.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendClient.h"
#include "Tessaline/Backend/ClientErrorReporter.h"
#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Conversation/ConversationCards.h"
#include "Tessaline/Conversation/ConversationReveal.h"
#include "Tessaline/Conversation/PointedHighlight.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Conversation/TaskActivityLabel.h"
#include "Tessaline/Conversation/TranscriptModel.h"
#include "Tessaline/Conversation/TurnTools.h"
#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Media/MusicPlaybackIntent.h"
#include "Tessaline/Features/Memory/MemoryStore.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Features/ScreenAwareness/ScreenAccessIntent.h"
#include "Tessaline/Features/ScreenAwareness/ScreenToolGate.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QTimeZone>

#include <algorithm>

TESSALINE_LOGGING_CATEGORY(lcConversationTurn, "Conversation")

namespace Tessaline {

// The running turn's stream task: cancelling it stops listening to the
// stream, which wakes the task to its end and cancels the provider's work.
struct ConversationTurn::TurnTask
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
struct ConversationTurn::TurnInputs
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

namespace {

bool isCardKind(const QString &kind)
{
    return kind == QLatin1String("AppCatalogPayload") || kind == QLatin1String("AppConnectionPayload");
}

} // namespace

ConversationTurn::ConversationTurn(Services services, QObject *parent)
    : QObject(parent), m_clock(services.clock), m_defaults(services.defaults), m_analytics(services.analytics),
      m_auth(services.auth), m_connectivity(services.connectivity), m_errorReporter(services.errorReporter),
      m_speech(services.speech), m_transcript(services.transcript), m_focusTimer(services.focusTimer),
      m_memory(services.memory), m_reveal(services.reveal), m_pointing(services.pointing), m_cards(services.cards),
      m_agentProvider(std::move(services.agentProvider))
{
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

ConversationTurn::~ConversationTurn()
{
    // The turn's task wakes, finds the road gone and ends as cancelled.
    if (m_streamTask)
        m_streamTask->cancel();
}

const QList<ChatMessage> &ConversationTurn::messages() const
{
    return m_transcript.messages();
}

// State.

void ConversationTurn::setStreaming(bool streaming)
{
    if (m_isStreaming == streaming)
        return;
    m_isStreaming = streaming;
    Q_EMIT isStreamingChanged();
}

void ConversationTurn::cancelStream()
{
    if (!m_streamTask)
        return;
    m_streamTask->cancel();
    m_streamTask.reset();
}

void ConversationTurn::setActivityStatus(const std::optional<QString> &status)
{
    if (m_activityStatus != status) {
        m_activityStatus = status;
        Q_EMIT activityStatusChanged();
    }
    if (!m_activityStatus)
        setActivityApp(std::nullopt);
}

void ConversationTurn::setActivityApp(const std::optional<ConnectedAppIcon::App> &app)
{
    if (m_activityApp == app)
        return;
    m_activityApp = app;
    Q_EMIT activityAppChanged();
}

void ConversationTurn::setErrorText(const std::optional<QString> &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

void ConversationTurn::endScreenReading()
{
    if (!m_screenReadingActive)
        return;
    m_screenReadingActive = false;
    if (conversation.screenReadingChanged)
        conversation.screenReadingChanged(false);
}

void ConversationTurn::cancelAutoClose()
{
    m_autoCloseTask.cancel();
    m_autoCloseTask = {};
}

void ConversationTurn::forgetConversation()
{
    m_conversationID.reset();
    m_conversationContext.reset();
    if (!m_contextFiles.isEmpty()) {
        m_contextFiles.clear();
        Q_EMIT contextFilesChanged();
    }
    m_scope = {};
}

// The send road.

std::pair<std::optional<PersonalDataSources>, ConversationTurn::SourceScope>
ConversationTurn::scopeStep(SourceScope scope, const std::optional<PersonalDataSources> &requested,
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

std::optional<PersonalDataSources> ConversationTurn::personalDataSources(const QString &question)
{
    const auto requested = PersonalDataScope::requestedSources(question);
    // The follow-up test only matters when no source is named.
    const bool followUp = !requested && PersonalDataScope::isContextualFollowUp(question);
    auto [sources, scope] = scopeStep(m_scope, requested, followUp);
    m_scope = std::move(scope);
    return sources;
}

QStringList ConversationTurn::previousRequests() const
{
    QStringList requests;
    for (const ChatMessage &message : messages()) {
        if (message.role == ChatRole::user)
            requests << message.text;
    }
    return requests.mid(std::max<qsizetype>(0, requests.size() - 5));
}

std::shared_ptr<AgentProvider> ConversationTurn::provider()
{
    if (m_agentProvider)
        return m_agentProvider;
    auto client = std::make_shared<BackendClient>(m_auth, m_clock, AppConfig(m_defaults));
    client->makeActionReview = &ManagedActionModel::reviewCard;
    const QPointer<ProductAnalytics> analytics(&m_analytics);
    client->onIntegrationUsed = [analytics](const QString &provider) {
        if (analytics)
            analytics->track(AnalyticsEvent::integrationUsed,
                             {{AnalyticsField::provider, AnalyticsValue::category(provider)}});
    };
    return client;
}

bool ConversationTurn::speaksResponses() const
{
    return m_defaults.boolValue(DefaultsKey::speakResponses);
}

void ConversationTurn::send(bool fromVoice, const QList<Attachment> &extraAttachments,
                            const std::optional<ScreenHighlight> &pointedHighlight,
                            std::shared_ptr<PendingValue<ScreenHighlight>> pointedFocus)
{
    conversation.markInteraction();
    cancelAutoClose();
    const QString question = conversation.inputText().trimmed();
    const QList<Attachment> pending = conversation.pendingAttachments();
    if ((question.isEmpty() && pending.isEmpty()) || m_isStreaming) {
        if (pointedFocus)
            pointedFocus->cancel();
        return;
    }

    // What the previous turn left on screen, the connection cards included.
    m_cards.stop();
    setErrorText(std::nullopt);
    setActivityStatus(std::nullopt);
    m_speech.stopSpeaking();
    m_pointing.prepare(pointedHighlight, std::move(pointedFocus));

    const QStringList earlier = previousRequests();
    const QList<Attachment> attachments = pending + extraAttachments;
    const ChatMessage asked = ChatMessage::make(ChatRole::user, question, attachments);
    conversation.setMessages(messages() + QList{asked});
    conversation.setInputText({});
    conversation.markInteraction();
    conversation.setPendingAttachments({});

    if (m_defaults.boolValue(DefaultsKey::compactVoice)) {
        m_collapsedWhileThinking = true;
        if (conversation.requestCollapse)
            conversation.requestCollapse();
    }

    const ChatMessage placeholder = ChatMessage::make(ChatRole::assistant, {}, {}, true);
    const QDateTime startedAt = m_clock.wallNow();
    m_analytics.track(AnalyticsEvent::assistantRequestStarted,
                      {{AnalyticsField::operation, AnalyticsValue::id(placeholder.id)},
                       {AnalyticsField::entry, AnalyticsValue::category(fromVoice ? QStringLiteral("voice")
                                                                                  : QStringLiteral("keyboard"))}});
    conversation.setMessages(messages() + QList{placeholder});
    m_reveal.start(placeholder.id);

    const std::optional<PersonalDataSources> sources = personalDataSources(question);

    TurnTools::Conditions conditions;
    conditions.sources = sources;
    conditions.fileIndexPresent = m_defaults.boolValue(DefaultsKey::fileContextEnabled);
    conditions.appleNotesOn = m_defaults.boolValue(AppleNotesPreference::enabledKey);
    conditions.calendarOn = AppleCalendarPreference::isOn(m_defaults) && conversation.calendarAccessIsFull
        && conversation.calendarAccessIsFull();
    conditions.browserExplicit = BrowserOpenIntent::isExplicit(question);
    conditions.screenIntent = ScreenAccessIntents::resolve(question, !attachments.isEmpty());
    conditions.rememberAsked = MemoryChangeIntent::requestsRemember(question);
    conditions.forgetAsked = MemoryChangeIntent::requestsForget(question);
    conditions.meetingNotesExist = conversation.hasMeetingNotes && conversation.hasMeetingNotes();
    conditions.musicExplicit = MusicPlaybackIntent::isExplicit(question);

    ToolTurn turn;
    turn.question = question;
    turn.screenIntent = conditions.screenIntent;
    turn.screenGate = std::make_shared<ScreenToolGate>(conditions.screenIntent);
    turn.focusTimer = &m_focusTimer;
    turn.memory = &m_memory;
    turn.auth = &m_auth;
    turn.managed = m_cards.managed();
    turn.browserGate = std::make_shared<BrowserOpenGate>();
    turn.musicService = [auth = QPointer(&m_auth), question]() -> std::optional<PreferredMusicService> {
        return MusicPlaybackIntent::service(question, auth ? auth->profilePreferences().musicService : std::nullopt);
    };
    auto task = std::make_shared<TurnTask>();
    // The turn's tools live as long as its stream, which the task holds:
    // the maker holds the task weakly.
    const std::function<bool()> turnRunning = [weak = std::weak_ptr(task)] {
        const auto running = weak.lock();
        return running && !running->cancelled;
    };
    turn.appConnectionsWidget = [cards = QPointer(&m_cards), userID = asked.id, assistantID = placeholder.id,
                                 turnRunning](std::optional<ConnectableApp> app) {
        return ConversationCards::appConnectionsWidget(cards, userID, assistantID, turnRunning, app);
    };

    auto inputs = std::make_shared<TurnInputs>();
    inputs->assistantID = placeholder.id;
    inputs->startedAt = startedAt;
    inputs->provider = provider();
    inputs->request.conversationID = m_conversationID;
    inputs->request.contextState = m_conversationContext;
    inputs->request.text = question;
    inputs->request.attachments = attachments;
    inputs->request.tools = TurnTools::build(conditions, m_tools, turn,
                                             conversation.mcpToolSpecs ? conversation.mcpToolSpecs()
                                                                       : QList<ToolSpec>{});
    inputs->request.memoryFacts = m_memory.texts();
    inputs->request.timezone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    inputs->fromVoice = fromVoice;
    inputs->question = question;
    inputs->previousRequests = earlier;
    inputs->analytics = &m_analytics;
    inputs->clock = &m_clock;

    setStreaming(true);
    if (fromVoice && speaksResponses())
        m_speech.beginStreamingResponse(m_auth);

    qCInfo(lcConversationTurn) << "sending a question of" << question.size() << "characters with"
                               << attachments.size() << "attachments and" << inputs->request.tools.size() << "tools";
    m_streamTask = task;
    runTurn(QPointer(this), std::move(task), std::move(inputs));
}

// The turn's stream task.

QCoro::Task<void> ConversationTurn::runTurn(QPointer<ConversationTurn> road, std::shared_ptr<TurnTask> task,
                                            std::shared_ptr<TurnInputs> inputs)
{
    bool cancelled = task->cancelled;
    std::optional<ClientError> error;
    if (!cancelled) {
        // A dropped PDF is kept as its bytes; the backend reads its text.
        for (Attachment &attachment : inputs->request.attachments) {
            if (attachment.kind != Attachment::Kind::pdf || attachment.text || !attachment.base64)
                continue;
            if (!inputs->clock)
                break;
            // Read by the PDF program, stopped at its time limit: a broken
            // PDF delays the question, never holds it.
            QCoro::Task<QString> reading =
                ToolRegistry::extractPDFText(*inputs->clock, QByteArray::fromBase64(attachment.base64->toLatin1()));
            QString text = co_await reading;
            if (text.isEmpty())
                qCInfo(lcConversationTurn) << "an attached PDF has no text to send";
            else
                attachment.text = std::move(text);
        }
        cancelled = !road || task->cancelled;
    }
    if (!cancelled) {
        task->stream.emplace(inputs->provider->runTurn(inputs->request));
        while (true) {
            auto next = co_await task->stream->next();
            if (!road) {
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
            if (road->apply(**next, *inputs)) {
                cancelled = true;
                break;
            }
            if (task->cancelled)
                break;
        }
        if (!cancelled && !task->cancelled && road)
            road->finishStreaming(inputs->assistantID, error, inputs->fromVoice);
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

void ConversationTurn::reopenIfCollapsed()
{
    if (!m_collapsedWhileThinking)
        return;
    m_collapsedWhileThinking = false;
    if (conversation.requestReopen)
        conversation.requestReopen();
}

bool ConversationTurn::apply(const AgentEvent &event, const TurnInputs &inputs)
{
    const QUuid &id = inputs.assistantID;
    const bool speaks = inputs.fromVoice && speaksResponses();
    switch (event.kind()) {
    case AgentEvent::Case::textDelta: {
        if (conversation.hidesSearchInput())
            break;
        const QString &text = event.as<AgentEvent::TextDelta>()->text;
        if (m_activityStatus)
            setActivityStatus(std::nullopt);
        reopenIfCollapsed();
        m_pointing.showIfNeeded();
        appendText(text, id);
        if (speaks)
            m_speech.appendStreamingResponse(text);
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
            m_speech.stopSpeaking();
            // The card takes the place of every widget of the answer.
            m_cards.replaceConnectionWidget(widget, id);
            if (conversation.requestReopen)
                conversation.requestReopen();
            if (widget.kind == QLatin1String("AppCatalogPayload") && conversation.appCatalogPresented)
                conversation.appCatalogPresented();
        } else {
            attachWidget(widget, id);
        }
        break;
    }
    case AgentEvent::Case::attachmentAdded:
        addContextFile(event.as<AgentEvent::AttachmentAdded>()->attachment);
        break;
    case AgentEvent::Case::conversationID:
        m_conversationID = event.as<AgentEvent::ConversationID>()->id;
        break;
    case AgentEvent::Case::contextState:
        m_conversationContext = event.as<AgentEvent::ContextState>()->data;
        break;
    case AgentEvent::Case::guideFinished:
        cancelAutoClose();
        m_collapsedWhileThinking = false;
        setFinalAnswer(event.as<AgentEvent::GuideFinished>()->text, id);
        if (conversation.requestReopen)
            conversation.requestReopen();
        break;
    case AgentEvent::Case::screenReadingActive: {
        const bool active = event.as<AgentEvent::ScreenReadingActive>()->active;
        if (active != m_screenReadingActive) {
            m_screenReadingActive = active;
            if (conversation.screenReadingChanged)
                conversation.screenReadingChanged(active);
        }
        break;
    }
    case AgentEvent::Case::highlightRegion:
        m_pointing.release();
        if (conversation.highlightRegion)
            conversation.highlightRegion(event.as<AgentEvent::HighlightRegion>()->highlight);
        break;
    case AgentEvent::Case::finalAnswer: {
        if (conversation.hidesSearchInput())
            break;
        const QString &text = event.as<AgentEvent::FinalAnswer>()->text;
        setFinalAnswer(text, id);
        m_pointing.showIfNeeded();
        if (speaks) {
            m_speech.beginStreamingResponse(m_auth);
            m_speech.appendStreamingResponse(text);
        }
        break;
    }
    case AgentEvent::Case::requestAutoClose:
        scheduleAutoClose();
        break;
    case AgentEvent::Case::guideCancelled:
        conversation.cancel();
        if (conversation.requestAutoClose)
            conversation.requestAutoClose();
        return true;
    }
    return false;
}

void ConversationTurn::addContextFile(const Attachment &attachment)
{
    const bool known = std::ranges::any_of(
        m_contextFiles, [&attachment](const Attachment &file) { return file.filename == attachment.filename; });
    if (known)
        return;
    m_contextFiles << attachment;
    Q_EMIT contextFilesChanged();
}

void ConversationTurn::appendText(const QString &text, const QUuid &messageID)
{
    if (conversation.appendText) {
        conversation.appendText(messageID, text);
        return;
    }
    QList<ChatMessage> list = messages();
    const auto it = std::ranges::find(list, messageID, &ChatMessage::id);
    if (it == list.end())
        return;
    it->text += text;
    conversation.setMessages(list);
}

void ConversationTurn::setFinalAnswer(const QString &text, const QUuid &messageID)
{
    QList<ChatMessage> list = messages();
    const auto it = std::ranges::find(list, messageID, &ChatMessage::id);
    if (it == list.end())
        return;
    it->text = text;
    conversation.setMessages(list);
}

void ConversationTurn::attachImage(const QByteArray &image, const QUuid &messageID)
{
    QList<ChatMessage> list = messages();
    const auto it = std::ranges::find(list, messageID, &ChatMessage::id);
    if (it == list.end())
        return;
    if (!it->imageData) {
        it->imageData = image;
    } else {
        ChatMessage another = ChatMessage::make(ChatRole::assistant);
        another.imageData = image;
        list.insert(std::distance(list.begin(), it) + 1, another);
    }
    conversation.setMessages(list);
}

void ConversationTurn::attachWidget(const NotchWidget &widget, const QUuid &messageID)
{
    QList<ChatMessage> list = messages();
    const auto it = std::ranges::find(list, messageID, &ChatMessage::id);
    if (it == list.end())
        return;
    if (widget.replacesRepeats) {
        const auto same = std::ranges::find(it->widgets, widget.kind, &NotchWidget::kind);
        if (same != it->widgets.end()) {
            *same = widget;
            conversation.setMessages(list);
            return;
        }
    }
    // At most four widgets under one answer; a fifth is not shown.
    if (it->widgets.size() > 3) {
        qCInfo(lcConversationTurn) << "a fifth widget was left out:" << widget.kind;
        return;
    }
    it->widgets << widget;
    conversation.setMessages(list);
}

void ConversationTurn::finishStreaming(const QUuid &messageID, const std::optional<ClientError> &error,
                                       bool fromVoice)
{
    setActivityStatus(std::nullopt);
    m_speech.inputLevels()->stopIdleSwell();
    reopenIfCollapsed();
    endScreenReading();

    QList<ChatMessage> list = messages();
    if (const auto it = std::ranges::find(list, messageID, &ChatMessage::id); it != list.end()) {
        it->isStreaming = false;
        const bool textEmpty = it->text.isEmpty();
        const bool nothingShown = textEmpty && !it->imageData && it->widgets.isEmpty();
        if (error) {
            if (fromVoice)
                m_speech.stopSpeaking();
            if (!isCancellation(*error)) {
                m_errorReporter.report(m_auth, QStringLiteral("assistant"), error);
                showFailure(ClientFailure::isOffline(m_connectivity, error));
                qCInfo(lcConversationTurn) << "the turn failed:" << ClientFailure::code(*error).code;
            }
            if (nothingShown)
                list.erase(it);
        } else {
            if (nothingShown)
                it->text = emptyAnswerText;
            if (fromVoice) {
                if (!textEmpty && speaksResponses())
                    m_speech.finishStreamingResponse();
                else
                    m_speech.stopSpeaking();
            }
        }
        conversation.setMessages(list);
    }

    setStreaming(false);
    m_streamTask.reset();
    conversation.noteActivity();

    if (error)
        m_pointing.hide();
    else
        m_pointing.showIfNeeded();
}

void ConversationTurn::scheduleAutoClose()
{
    m_autoCloseTask.cancel();
    m_autoCloseTask = m_clock.schedule(m_autoCloseDelay, this, [this] {
        if (conversation.requestAutoClose)
            conversation.requestAutoClose();
    });
}

} // namespace Tessaline
