#pragma once

#include "Tessaline/Conversation/ConnectedAppIcon.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/PendingValue.h"
#include "Tessaline/Tools/PersonalDataScope.h"
#include "Tessaline/Tools/ToolRegistry.h"
#include "Tessaline/Turn/AgentTypes.h"
#include "Tessaline/Turn/ChatModels.h"

#include "Tessaline/Core/Coroutines.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Tessaline {

class AuthStore;
class ClientErrorReporter;
class Connectivity;
class ConversationCards;
class ConversationReveal;
class FocusTimerManager;
class MemoryStore;
class PointedHighlight;
class Preferences;
class ProductAnalytics;
class SpeechService;
class TranscriptModel;

// The road of one question: the question in the field with its attachments
// becomes a turn request with the tools of that turn, the provider's stream
// of events builds the answer (text, image, widgets, status lines, cards),
// and the turn's end leaves the answer, or the failure's line, in place.
// It keeps what the turns share: the backend's conversation and context,
// the files tools attached and the personal-source scope. Main thread.
class ConversationTurn : public QObject
{
    Q_OBJECT
public:
    // After an answer, before the notch closes itself when a tool asked so.
    static constexpr Duration defaultAutoCloseDelay = std::chrono::milliseconds(2500);
    // The offline line goes this long after the connection returns.
    static constexpr Duration offlineLineLinger = std::chrono::milliseconds(1600);

    // The failed turn's two lines; the offline one has no full stop.
    static inline const QString offlineErrorText = QStringLiteral("You're offline");
    static inline const QString genericErrorText = QStringLiteral("Something went wrong. Try relaunching the app.");
    static inline const QString emptyAnswerText = QStringLiteral("Done.");

    struct Services
    {
        Clock &clock;
        Preferences &defaults;
        ProductAnalytics &analytics;
        AuthStore &auth;
        Connectivity &connectivity;
        ClientErrorReporter &errorReporter;
        SpeechService &speech;
        TranscriptModel &transcript;
        FocusTimerManager &focusTimer;
        MemoryStore &memory;
        ConversationReveal &reveal;
        PointedHighlight &pointing;
        ConversationCards &cards;
        // Every turn runs over a new BackendClient on `auth` when absent.
        std::shared_ptr<AgentProvider> agentProvider;
    };

    explicit ConversationTurn(Services services, QObject *parent = nullptr);
    ~ConversationTurn() override;

    // The builders of the local tools the turns offer.
    [[nodiscard]] ToolRegistry &tools() { return m_tools; }

    // The send road: the question in the field (trimmed) with the pending
    // attachments and `extraAttachments` becomes a turn. Nothing happens
    // while a turn streams or when there is neither text nor a pending
    // attachment. Returns once the turn's task has started.
    void send(bool fromVoice, const QList<Attachment> &extraAttachments,
              const std::optional<ScreenHighlight> &pointedHighlight,
              std::shared_ptr<PendingValue<ScreenHighlight>> pointedFocus);

    // The running turn.
    [[nodiscard]] bool isStreaming() const { return m_isStreaming; }
    void setStreaming(bool streaming);
    [[nodiscard]] bool hasStreamTask() const { return m_streamTask != nullptr; }
    // Stops listening to the running turn's stream, which ends it.
    void cancelStream();
    [[nodiscard]] bool collapsedWhileThinking() const { return m_collapsedWhileThinking; }

    [[nodiscard]] const std::optional<QString> &activityStatus() const { return m_activityStatus; }
    void setActivityStatus(const std::optional<QString> &status);
    [[nodiscard]] const std::optional<ConnectedAppIcon::App> &activityApp() const { return m_activityApp; }
    void setActivityApp(const std::optional<ConnectedAppIcon::App> &app);
    // The offline case carries exactly offlineErrorText.
    [[nodiscard]] const std::optional<QString> &errorText() const { return m_errorText; }
    void setErrorText(const std::optional<QString> &text);
    // The failed turn's line, the offline one or the generic one.
    void showFailure(bool offline) { setErrorText(offline ? offlineErrorText : genericErrorText); }

    [[nodiscard]] bool screenReadingActive() const { return m_screenReadingActive; }
    // Screen reading ends (and the conversation's owner is told, once).
    void endScreenReading();

    [[nodiscard]] bool isAutoClosePending() const { return m_autoCloseTask.isPending(); }
    [[nodiscard]] Duration autoCloseDelay() const { return m_autoCloseDelay; }
    void setAutoCloseDelay(Duration delay) { m_autoCloseDelay = delay; }
    void cancelAutoClose();

    // The answer's text becomes `text`.
    void setFinalAnswer(const QString &text, const QUuid &messageID);

    // What the turns share.
    [[nodiscard]] const std::optional<QString> &conversationID() const { return m_conversationID; }
    [[nodiscard]] const std::optional<QByteArray> &conversationContext() const { return m_conversationContext; }
    [[nodiscard]] const QList<Attachment> &contextFiles() const { return m_contextFiles; }
    // The backend's conversation, its context, the attached files and the
    // source scope go: the next turn starts afresh.
    void forgetConversation();

    // The personal-source scope as one step of the send road: the sources a
    // question names start a scope of three follow-ups; a contextual
    // follow-up uses one of them; anything else ends the scope.
    struct SourceScope
    {
        std::optional<PersonalDataSources> sources;
        int turnsLeft = 0;
        friend bool operator==(const SourceScope &, const SourceScope &) = default;
    };
    [[nodiscard]] static std::pair<std::optional<PersonalDataSources>, SourceScope>
    scopeStep(SourceScope scope, const std::optional<PersonalDataSources> &requested, bool contextualFollowUp);
    [[nodiscard]] const SourceScope &scope() const { return m_scope; }

    // What the road asks of the conversation; filled by its owner and called
    // on the main thread. The queries answer "no" or "none" when absent.
    struct Conversation
    {
        std::function<void()> markInteraction;
        std::function<QString()> inputText;
        std::function<void(const QString &)> setInputText;
        std::function<QList<Attachment>()> pendingAttachments;
        std::function<void(const QList<Attachment> &)> setPendingAttachments;
        std::function<void(const QList<ChatMessage> &)> setMessages;
        // Appends streamed text to a message in place; without it the text
        // goes in through setMessages.
        std::function<void(const QUuid &, const QString &)> appendText;
        // A widget of the current answer hides the question field.
        std::function<bool()> hidesSearchInput;
        // The turn ended: the conversation's idle time starts now.
        std::function<void()> noteActivity;
        // The whole conversation's cancel (a cancelled guide).
        std::function<void()> cancel;
        std::function<void()> requestCollapse;
        std::function<void()> requestReopen;
        std::function<void()> requestAutoClose;
        std::function<void()> appCatalogPresented;
        std::function<void(const ScreenHighlight &)> highlightRegion;
        std::function<void(bool)> screenReadingChanged;
        std::function<bool()> calendarAccessIsFull;
        std::function<bool()> hasMeetingNotes;
        std::function<QList<ToolSpec>()> mcpToolSpecs;
    };
    Conversation conversation;

Q_SIGNALS:
    void isStreamingChanged();
    void activityStatusChanged();
    void activityAppChanged();
    void errorTextChanged();
    void contextFilesChanged();

private:
    struct TurnTask;
    struct TurnInputs;

    [[nodiscard]] const QList<ChatMessage> &messages() const;
    [[nodiscard]] std::optional<PersonalDataSources> personalDataSources(const QString &question);
    [[nodiscard]] std::shared_ptr<AgentProvider> provider();
    [[nodiscard]] QStringList previousRequests() const;
    [[nodiscard]] bool speaksResponses() const;

    static QCoro::Task<void> runTurn(QPointer<ConversationTurn> road, std::shared_ptr<TurnTask> task,
                                     std::shared_ptr<TurnInputs> inputs);
    // Applies one event; true when the turn ends with it.
    bool apply(const AgentEvent &event, const TurnInputs &inputs);
    void reopenIfCollapsed();
    void appendText(const QString &text, const QUuid &messageID);
    void attachImage(const QByteArray &image, const QUuid &messageID);
    void attachWidget(const NotchWidget &widget, const QUuid &messageID);
    void addContextFile(const Attachment &attachment);
    void finishStreaming(const QUuid &messageID, const std::optional<ClientError> &error, bool fromVoice);
    void scheduleAutoClose();

    Clock &m_clock;
    Preferences &m_defaults;
    ProductAnalytics &m_analytics;
    AuthStore &m_auth;
    Connectivity &m_connectivity;
    ClientErrorReporter &m_errorReporter;
    SpeechService &m_speech;
    TranscriptModel &m_transcript;
    FocusTimerManager &m_focusTimer;
    MemoryStore &m_memory;
    ConversationReveal &m_reveal;
    PointedHighlight &m_pointing;
    ConversationCards &m_cards;
    std::shared_ptr<AgentProvider> m_agentProvider;
    ToolRegistry m_tools;

    std::optional<QString> m_conversationID;
    std::optional<QByteArray> m_conversationContext;
    QList<Attachment> m_contextFiles;
    SourceScope m_scope;

    bool m_isStreaming = false;
    std::shared_ptr<TurnTask> m_streamTask;
    std::optional<QString> m_errorText;
    std::optional<QString> m_activityStatus;
    std::optional<ConnectedAppIcon::App> m_activityApp;
    ScheduledWork m_autoCloseTask;
    Duration m_autoCloseDelay = defaultAutoCloseDelay;
    bool m_collapsedWhileThinking = false;
    bool m_screenReadingActive = false;
    ScheduledWork m_offlineRecovery;
};

} // namespace Tessaline
