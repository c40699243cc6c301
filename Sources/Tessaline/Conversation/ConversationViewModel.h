#pragma once

#include "Tessaline/Turn/AgentTypes.h"
#include "Tessaline/Turn/ChatModels.h"
#include "Tessaline/Turn/ConnectableApp.h"
#include "Tessaline/Conversation/ConnectedAppIcon.h"
#include "Tessaline/Conversation/ConversationDisplayMode.h"
#include "Tessaline/Conversation/ConversationCards.h"
#include "Tessaline/Conversation/ConversationReveal.h"
#include "Tessaline/Conversation/ConversationTurn.h"
#include "Tessaline/Conversation/PointedHighlight.h"
#include "Tessaline/Conversation/ResponseLayout.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Conversation/TranscriptModel.h"
#include "Tessaline/Conversation/VoiceTurns.h"
#include "Tessaline/Turn/WidgetConversation.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/PendingValue.h"
#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"
#include "Tessaline/Tools/PersonalDataScope.h"
#include "Tessaline/Features/ScreenAwareness/PointerContext.h"
#include "Tessaline/Features/ScreenAwareness/ScreenVision.h"
#include "Tessaline/Features/Selection/SelectedText.h"
#include "Tessaline/Tools/ToolRegistry.h"
#include "Tessaline/Motion/NotchMotionState.h"

#include "Tessaline/Core/Coroutines.h"
#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace Tessaline {

class AuthStore;
class CalendarService;
class ClientErrorReporter;
class Connectivity;
class AppCatalogModel;
class AppConnectionModel;
class HttpSession;
class ManagedIntegrations;
class MemoryStore;
class Preferences;
class ProductAnalytics;
class ReduceMotion;

// The one conversation of the notch, and the one face its view binds to: the
// transcript, the question field and its attachments, the idle bookkeeping
// that drops a stale thread, and the collaborators it owns and forwards to —
// the turn road (ConversationTurn), the cards it makes (ConversationCards),
// spoken questions (VoiceTurns), the pointed region (PointedHighlight) and
// the answer's reveal (ConversationReveal). Main thread only.
//
// The notch reads it to decide its size and what it shows; the conversation
// view binds the question field, lists the transcript, shows the answer up
// to `revealHead` and writes the heights it measures (0 until measured). The
// application delegate fills the callbacks.
class ConversationViewModel : public QObject, public WidgetConversation
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The conversation is created by the application.")
    Q_PROPERTY(Tessaline::SpeechService *speech READ speech CONSTANT)
    Q_PROPERTY(Tessaline::FocusTimerManager *focusTimer READ focusTimer CONSTANT)
    Q_PROPERTY(Tessaline::TranscriptModel *transcript READ transcript CONSTANT)
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(int pendingAttachmentCount READ pendingAttachmentCount NOTIFY pendingAttachmentsChanged)
    Q_PROPERTY(int contextFileCount READ contextFileCount NOTIFY contextFilesChanged)
    Q_PROPERTY(Tessaline::Conversation::ConversationDisplayMode displayMode READ displayMode NOTIFY displayModeChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(bool isAwaitingVoiceTurn READ isAwaitingVoiceTurn NOTIFY isAwaitingVoiceTurnChanged)
    Q_PROPERTY(bool isMicBusy READ isMicBusy NOTIFY speechStateChanged)
    Q_PROPERTY(bool isHearingUser READ isHearingUser NOTIFY speechStateChanged)
    Q_PROPERTY(Tessaline::Motion::NotchMotionState motionState READ motionState NOTIFY motionStateChanged)
    Q_PROPERTY(QString activityStatus READ activityStatusText NOTIFY activityStatusChanged)
    Q_PROPERTY(QString activityAppName READ activityAppName NOTIFY activityAppChanged)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY errorTextChanged)
    Q_PROPERTY(bool hidesSearchInput READ hidesSearchInput NOTIFY currentResultChanged)
    Q_PROPERTY(double revealHead READ revealHead NOTIFY revealHeadChanged)
    Q_PROPERTY(double resultContentHeight READ resultContentHeight WRITE setResultContentHeight NOTIFY measuredHeightsChanged)
    Q_PROPERTY(double searchBoxHeight READ searchBoxHeight WRITE setSearchBoxHeight NOTIFY measuredHeightsChanged)
    Q_PROPERTY(double waveContentHeight READ waveContentHeight WRITE setWaveContentHeight NOTIFY measuredHeightsChanged)
    Q_PROPERTY(double suggestionHeight READ suggestionHeight WRITE setSuggestionHeight NOTIFY measuredHeightsChanged)
    Q_PROPERTY(double attachmentsRowHeight READ attachmentsRowHeight WRITE setAttachmentsRowHeight NOTIFY measuredHeightsChanged)
    Q_PROPERTY(bool listeningLineFull READ listeningLineFull WRITE setListeningLineFull NOTIFY listeningLineFullChanged)
    Q_PROPERTY(bool onboardingAppCatalogPresented READ onboardingAppCatalogPresented NOTIFY onboardingAppCatalogPresentedChanged)
public:
    static constexpr Duration defaultIdleTimeout = std::chrono::seconds(300);
    static constexpr Duration defaultAutoCloseDelay = ConversationTurn::defaultAutoCloseDelay;
    static constexpr Duration defaultPointedHighlightVisibleFor = PointedHighlight::defaultVisibleFor;
    static constexpr Duration defaultPointedFocusWait = PointedHighlight::defaultFocusWait;
    static constexpr Duration awaitingVoiceTurnLimit = VoiceTurns::awaitingLimit;
    static constexpr Duration offlineLineLinger = ConversationTurn::offlineLineLinger;
    static constexpr double revealLead = ConversationReveal::lead;
    static constexpr double revealCatchUpDivisor = ConversationReveal::catchUpDivisor;
    static constexpr double revealMinimumStep = ConversationReveal::minimumStep;
    static constexpr Duration revealStepInterval = ConversationReveal::stepInterval;
    static constexpr double narrowableCircleArea = PointedHighlight::narrowableCircleArea;
    // revealHead when everything shows.
    static constexpr double revealEverything = ConversationReveal::everything;

    // The failed turn's two lines; the offline one has no full stop.
    static inline const QString &offlineErrorText = ConversationTurn::offlineErrorText;
    static inline const QString &genericErrorText = ConversationTurn::genericErrorText;
    static inline const QString &emptyAnswerText = ConversationTurn::emptyAnswerText;

    // The collaborators the application hands the conversation.
    struct Services
    {
        Clock &clock;
        Preferences &defaults;
        ProductAnalytics &analytics;
        // The application's account session.
        AuthStore &auth;
        // The main thread's HTTP session, for the conversation's own error
        // reporter.
        HttpSession &http;
        Connectivity &connectivity;
        ReduceMotion &reduceMotion;
        // What the conversation's speech service runs on.
        const SpeechEngines &speech;
    };

    // Without a provider every turn runs over a new BackendClient on `auth`.
    // `conversationNow` is the clock of the idle rule (the wall clock when
    // absent).
    ConversationViewModel(FocusTimerManager &focusTimer, MemoryStore &memory, CalendarService &calendar,
                          Services services,
                          std::shared_ptr<AgentProvider> agentProvider = nullptr,
                          Duration conversationIdleTimeout = defaultIdleTimeout,
                          std::function<QDateTime()> conversationNow = {}, QObject *parent = nullptr);
    ~ConversationViewModel() override;

    // Collaborators.
    [[nodiscard]] SpeechService *speech() const { return m_speech; }
    [[nodiscard]] FocusTimerManager *focusTimer() const { return &m_focusTimer; }
    [[nodiscard]] MemoryStore &memory() const { return m_memory; }
    [[nodiscard]] CalendarService &calendar() const { return m_calendar; }
    [[nodiscard]] AuthStore &auth() const { return m_auth; }
    [[nodiscard]] Connectivity &connectivity() const { return m_connectivity; }
    [[nodiscard]] Preferences &defaults() const { return m_defaults; }
    [[nodiscard]] ClientErrorReporter &errorReporter() const { return *m_errorReporter; }
    // The builders of the local tools the turns offer.
    [[nodiscard]] ToolRegistry &tools() { return m_turn->tools(); }

    // The transcript, oldest first; every change is published as a whole
    // new list, except streamed text, which is appended in place.
    [[nodiscard]] const QList<ChatMessage> &messages() const { return m_transcript->messages(); }
    void setMessages(const QList<ChatMessage> &messages);
    // Appends streamed text to a message: messagesChanged, and when the
    // message is the current result and had text already,
    // currentResultTextAppended alone (its other parts stay as they were);
    // the first text of the current result is announced as a change of it.
    void appendText(const QUuid &messageID, const QString &added);
    [[nodiscard]] TranscriptModel *transcript() const { return m_transcript; }
    // The last assistant message; computed on each read.
    [[nodiscard]] std::optional<ChatMessage> currentResult() const;
    [[nodiscard]] std::optional<QUuid> currentResultID() const override;
    [[nodiscard]] const std::optional<QString> &conversationID() const { return m_turn->conversationID(); }
    [[nodiscard]] const std::optional<QByteArray> &conversationContext() const
    {
        return m_turn->conversationContext();
    }
    // Files the turns' tools attached to the conversation.
    [[nodiscard]] const QList<Attachment> &contextFiles() const { return m_turn->contextFiles(); }
    [[nodiscard]] int contextFileCount() const { return int(contextFiles().size()); }
    [[nodiscard]] const std::optional<PersonalDataSources> &scopedDataSources() const
    {
        return m_turn->scope().sources;
    }
    [[nodiscard]] int scopedDataSourceTurnsLeft() const { return m_turn->scope().turnsLeft; }

    // The question field.
    [[nodiscard]] const QString &inputText() const { return m_inputText; }
    void setInputText(const QString &text);
    [[nodiscard]] const QList<Attachment> &pendingAttachments() const { return m_pendingAttachments; }
    void setPendingAttachments(const QList<Attachment> &attachments);
    [[nodiscard]] int pendingAttachmentCount() const { return int(m_pendingAttachments.size()); }

    // Derived on each read.
    [[nodiscard]] ConversationDisplayMode displayMode() const;
    [[nodiscard]] NotchMotionState motionState() const;
    // A widget of the current result asks to hide the question field.
    [[nodiscard]] bool hidesSearchInput() const;
    // The microphone is activating or listening.
    [[nodiscard]] bool isHearingUser() const { return m_speech->isListeningOrActivating(); }
    [[nodiscard]] bool isMicBusy() const { return isHearingUser(); }

    // The running turn.
    [[nodiscard]] bool isStreaming() const { return m_turn->isStreaming(); }
    void setStreaming(bool streaming) { m_turn->setStreaming(streaming); }
    [[nodiscard]] bool hasStreamTask() const { return m_turn->hasStreamTask(); }
    [[nodiscard]] const std::optional<QString> &activityStatus() const { return m_turn->activityStatus(); }
    void setActivityStatus(const std::optional<QString> &status) { m_turn->setActivityStatus(status); }
    [[nodiscard]] QString activityStatusText() const { return activityStatus().value_or(QString()); }
    [[nodiscard]] const std::optional<ConnectedAppIcon::App> &activityApp() const { return m_turn->activityApp(); }
    void setActivityApp(const std::optional<ConnectedAppIcon::App> &app) { m_turn->setActivityApp(app); }
    [[nodiscard]] QString activityAppName() const;
    // The offline case carries exactly offlineErrorText.
    [[nodiscard]] const std::optional<QString> &errorText() const { return m_turn->errorText(); }
    void setErrorText(const std::optional<QString> &text) { m_turn->setErrorText(text); }
    [[nodiscard]] QString errorTextOrEmpty() const { return errorText().value_or(QString()); }
    [[nodiscard]] bool screenReadingActive() const { return m_turn->screenReadingActive(); }
    [[nodiscard]] bool collapsedWhileThinking() const { return m_turn->collapsedWhileThinking(); }
    [[nodiscard]] bool isAutoClosePending() const { return m_turn->isAutoClosePending(); }
    [[nodiscard]] Duration autoCloseDelay() const { return m_turn->autoCloseDelay(); }
    void setAutoCloseDelay(Duration delay) { m_turn->setAutoCloseDelay(delay); }
    // The reveal position in words; revealEverything shows the whole answer.
    [[nodiscard]] double revealHead() const { return m_reveal->head(); }
    void setRevealHead(double head) { m_reveal->setHead(head); }

    // The planned size of the answer card, set by the view's planner.
    // The planned answer panel of the current result, worked out afresh on
    // every read from its widgets, its image and the answer font.
    [[nodiscard]] ResponseLayout responseLayout() const;
    // The font of answer text: "Tessaline.responseFontSize" points when
    // above 0, else 19; "Tessaline.responseFont" "rounded" or "mono" for
    // those designs, the default design for anything else.
    [[nodiscard]] static QFont responseFont(const Preferences &defaults);

    // Measured by the conversation view.
    [[nodiscard]] double resultContentHeight() const { return m_resultContentHeight; }
    void setResultContentHeight(double height);
    [[nodiscard]] double searchBoxHeight() const { return m_searchBoxHeight; }
    void setSearchBoxHeight(double height);
    [[nodiscard]] double waveContentHeight() const { return m_waveContentHeight; }
    void setWaveContentHeight(double height);
    [[nodiscard]] double suggestionHeight() const { return m_suggestionHeight; }
    void setSuggestionHeight(double height);
    [[nodiscard]] double attachmentsRowHeight() const { return m_attachmentsRowHeight; }
    void setAttachmentsRowHeight(double height);
    [[nodiscard]] bool listeningLineFull() const { return m_listeningLineFull; }
    void setListeningLineFull(bool full);

    // Voice.
    [[nodiscard]] bool isAwaitingVoiceTurn() const { return m_voice->isAwaiting(); }
    [[nodiscard]] const std::optional<SelectedText> &voiceSelection() const { return m_voice->selection(); }
    // The pointer gesture of the spoken question being held; the shell
    // leaves it here while the hotkey is down.
    [[nodiscard]] const std::shared_ptr<PendingValue<PointerContext>> &pointerContext() const
    {
        return m_voice->pointerContext();
    }
    void setPointerContext(std::shared_ptr<PendingValue<PointerContext>> context)
    {
        m_voice->setPointerContext(std::move(context));
    }

    // Pointing.
    [[nodiscard]] const std::optional<ScreenHighlight> &pointedHighlight() const { return m_pointing->highlight(); }
    [[nodiscard]] bool pointedHighlightShown() const { return m_pointing->isShown(); }
    void setPointedHighlightVisibleFor(Duration duration) { m_pointing->setVisibleFor(duration); }
    void setPointedFocusWait(Duration duration) { m_pointing->setFocusWait(duration); }

    // Connection cards. The onboarding shows the app catalogue in the
    // notch: the conversation is never dropped meanwhile.
    [[nodiscard]] bool onboardingAppCatalogPresented() const { return m_cards->onboardingAppCatalogPresented(); }
    // Shows the onboarding's catalogue in a fresh conversation, or takes it
    // away again (and the conversation with it).
    void setOnboardingAppCatalogVisible(bool visible) { m_cards->setOnboardingAppCatalogVisible(visible); }
    // The catalogue and the connection card on screen, if any.
    [[nodiscard]] const std::shared_ptr<AppCatalogModel> &activeAppCatalog() const
    {
        return m_cards->activeAppCatalog();
    }
    [[nodiscard]] const std::shared_ptr<AppConnectionModel> &activeConnectionPrompt() const
    {
        return m_cards->activeConnectionPrompt();
    }
    // The backend-managed app connections of this conversation, made on
    // first use over its account session; shared with the cards and tools
    // that act through it.
    [[nodiscard]] std::shared_ptr<ManagedIntegrations> managed() { return m_cards->managed(); }
    // Opens the place of one privacy anchor ("Privacy_Calendars") for the
    // catalogue's local apps; none: nothing opens.
    void setOpenPrivacyPane(std::function<void(const QString &anchor)> open);
    // A new catalogue for the exchange of the two messages, now the active
    // one (the previous one stops taking taps).
    [[nodiscard]] NotchWidget makeAppCatalog(const QUuid &userMessageID, const QUuid &assistantID)
    {
        return m_cards->makeAppCatalog(userMessageID, assistantID);
    }
    // A new connection card for the service, now the active prompt; leaving
    // it leads back to `returnToCatalog` when one is given.
    [[nodiscard]] NotchWidget makeConnectionWidget(ConnectableApp app, const QUuid &userMessageID,
                                                   const QUuid &assistantID,
                                                   std::shared_ptr<AppCatalogModel> returnToCatalog);
    // The widget in place of every widget of the message (none when absent);
    // nothing when no message has that id.
    void replaceConnectionWidget(const std::optional<NotchWidget> &widget, const QUuid &assistantID);

    // Idle bookkeeping. The user's last interaction (wall time): the notch's
    // keep-open and idle-close rules measure from it.
    [[nodiscard]] const QDateTime &lastInteractionAt() const { return m_lastInteractionAt; }
    void setLastInteractionAt(const QDateTime &when);
    [[nodiscard]] const QDateTime &lastConversationActivityAt() const { return m_lastConversationActivityAt; }
    [[nodiscard]] Duration conversationIdleTimeout() const { return m_conversationIdleTimeout; }
    [[nodiscard]] bool isConversationResetPending() const { return m_conversationResetTask.isPending(); }

    // The send road: the question in the field (trimmed) with the pending
    // attachments and `extraAttachments` becomes a turn. Nothing happens
    // while a turn streams or when there is neither text nor a pending
    // attachment. Returns once the turn's task has started.
    void send(bool fromVoice, const QList<Attachment> &extraAttachments = {},
              const std::optional<ScreenHighlight> &pointedHighlight = std::nullopt,
              std::shared_ptr<PendingValue<ScreenHighlight>> pointedFocus = nullptr);
    // The question field's submit.
    Q_INVOKABLE void send() { send(false); }

    // Stops the running turn, its auto-close, speech, screen reading, the
    // pointed highlight and the cards; the partial answer stays and shows in
    // full. No error line, no report.
    Q_INVOKABLE void cancel();
    // Starts afresh: the transcript, the backend's conversation and context,
    // the question field and its attachments go.
    Q_INVOKABLE void newConversation();
    // Every user action on the conversation: a stale thread goes first, then
    // the interaction and activity times move to now.
    Q_INVOKABLE void markInteraction() override;
    // While the conversation is busy its activity time moves to now;
    // otherwise a thread idle past the time-out is dropped.
    Q_INVOKABLE void resetIfStale();
    // The machine goes to sleep: a quiet conversation starts afresh.
    Q_INVOKABLE void resetForSleep();

    // Voice turns.
    // The microphone button: starts a spoken question, or ends the one
    // being recorded.
    Q_INVOKABLE void toggleMic();
    // The assistant hotkey went down (with the text selected elsewhere) and
    // came up after a hold.
    void startPushToTalk(const std::optional<SelectedText> &selection);
    Q_INVOKABLE void stopPushToTalk();
    // Abandons the spoken question in progress; nothing is sent.
    Q_INVOKABLE void rejectListening();
    // Listens for a spoken question about a selection, or sends a finished
    // one.
    void askAboutSelection(const SelectedText &selection);
    void ask(const QString &question, const SelectedText &selection);

    // Notes an interaction, then reads the local files among `urls` in the
    // background and adds them to the pending attachments; what cannot be
    // read is left out.
    Q_INVOKABLE void addDroppedFiles(const QList<QUrl> &urls) override;

    // An editable new-event card, in a fresh conversation, for the event from
    // `start` to `end`; nothing when the end is not after the start. The
    // event goes to the selected Google Calendar account, else to the
    // default local calendar.
    void showCalendarDraft(const QString &title, const QDateTime &start, const QDateTime &end, const QString &notes);
    // After a save of a calendar card whose conversation was at `messageID`:
    // a created or updated event ends the conversation and asks the notch to
    // close; a failure, or a conversation that moved on, changes nothing.
    void finishCalendarSave(const QString &result, const QUuid &messageID) override;

    // Callbacks the application delegate fills; an absent one is skipped.
    // All are called on the main thread.
    std::function<void()> onRequestAutoClose;
    std::function<void()> onRequestCollapse;
    std::function<void()> onRequestReopen;
    std::function<void()> onEmptyVoiceTurn;
    std::function<void()> onAppCatalogPresented;
    std::function<void(const ScreenHighlight &)> onHighlightRegion;
    std::function<void(bool)> onScreenReadingChanged;
    std::function<void(const ScreenHighlight &)> onShowPointedHighlight;
    std::function<void()> onHidePointedHighlight;
    std::function<void(const QUuid &)> onSelectionContextUsed;

    // Whether calendar access is full (the calendar tools need it besides
    // the switch): the conversation's calendar store says so unless this is
    // replaced.
    std::function<bool()> calendarAccessIsFull;
    // What the send road asks of neighbours that plug in later; absent ones
    // answer "no" or "none": the meeting notes store holds a note; the MCP
    // servers' tools, in the manager's order.
    std::function<bool()> hasMeetingNotes;
    std::function<QList<ToolSpec>()> mcpToolSpecs;
    // The vision service that narrows a circled area (the backend's, when
    // absent).
    std::function<QCoro::Task<std::expected<ScreenAnalysis, QString>>(QByteArray image, QString question)> analyzeScreen;

    // The personal-source scope as one step of the send road: the sources a
    // question names start a scope of three follow-ups; a contextual
    // follow-up uses one of them; anything else ends the scope.
    using SourceScope = ConversationTurn::SourceScope;
    [[nodiscard]] static std::pair<std::optional<PersonalDataSources>, SourceScope>
    scopeStep(SourceScope scope, const std::optional<PersonalDataSources> &requested, bool contextualFollowUp)
    {
        return ConversationTurn::scopeStep(std::move(scope), requested, contextualFollowUp);
    }

Q_SIGNALS:
    void messagesChanged();
    void inputTextChanged();
    void pendingAttachmentsChanged();
    void contextFilesChanged();
    void displayModeChanged();
    void isStreamingChanged();
    void isAwaitingVoiceTurnChanged();
    void speechStateChanged();
    void motionStateChanged();
    void activityStatusChanged();
    void activityAppChanged();
    void errorTextChanged();
    void currentResultChanged();
    // `added` was appended to the current result's text, which held `from`
    // characters before.
    void currentResultTextAppended(qsizetype from, const QString &added);
    void revealHeadChanged();
    void responseLayoutChanged();
    void measuredHeightsChanged();
    void listeningLineFullChanged();
    void lastInteractionAtChanged();
    void onboardingAppCatalogPresentedChanged();

private:
    [[nodiscard]] QDateTime conversationNow() const { return m_conversationNow(); }
    void announceDerived();
    void connectCollaborators();

    // Resets and the idle check.
    void dropStaleThread();
    void scheduleConversationReset();
    [[nodiscard]] bool isBusy() const;

    QCoro::Task<void> loadDroppedFiles(QList<QUrl> urls);
    void setMeasured(double &field, double height);

    FocusTimerManager &m_focusTimer;
    MemoryStore &m_memory;
    CalendarService &m_calendar;
    Clock &m_clock;
    Preferences &m_defaults;
    ProductAnalytics &m_analytics;
    AuthStore &m_auth;
    Connectivity &m_connectivity;
    Duration m_conversationIdleTimeout;
    std::function<QDateTime()> m_conversationNow;
    SpeechService *m_speech;
    ClientErrorReporter *m_errorReporter;
    TranscriptModel *m_transcript;

    // The collaborators, in the order they are made (each may use those
    // before it).
    ConversationReveal *m_reveal;
    PointedHighlight *m_pointing;
    ConversationCards *m_cards;
    VoiceTurns *m_voice;
    ConversationTurn *m_turn;

    // Input.
    QString m_inputText;
    QList<Attachment> m_pendingAttachments;

    // Layout.
    double m_resultContentHeight = 0;
    double m_searchBoxHeight = 0;
    double m_waveContentHeight = 0;
    double m_suggestionHeight = 0;
    double m_attachmentsRowHeight = 0;
    bool m_listeningLineFull = false;

    // Idle bookkeeping.
    QDateTime m_lastInteractionAt;
    QDateTime m_lastConversationActivityAt;
    ScheduledWork m_conversationResetTask;

    // What the derived values were when last announced.
    ConversationDisplayMode m_announcedDisplayMode = ConversationDisplayMode::input;
    NotchMotionState m_announcedMotionState = NotchMotionState::idle;
};

} // namespace Tessaline
