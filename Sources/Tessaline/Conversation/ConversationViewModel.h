#pragma once

#include "Tessaline/Conversation/ChatModels.h"
#include "Tessaline/Conversation/SpeechService.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/FocusTimerManager.h"
#include "Tessaline/Motion/NotchMotionState.h"

#include "Tessaline/Core/Coroutines.h"
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tessaline {

class ProductAnalytics;

namespace Conversation {
Q_NAMESPACE
QML_NAMED_ELEMENT(ConversationModes)

// What the open notch's conversation shows: the question field, the
// listening wave or an answer.
enum class ConversationDisplayMode { input, wave, result };
Q_ENUM_NS(ConversationDisplayMode)

} // namespace Conversation

using Conversation::ConversationDisplayMode;

// The planned size of the answer card for the current result.
struct ResponseLayout
{
    double width = 0;
    double height = 0; // the most the answer's content may take
    friend bool operator==(const ResponseLayout &, const ResponseLayout &) = default;
};

// The notch conversation: the question being typed, the transcript's latest
// answer, the running turn's flags, the heights its view measures and the
// time of the user's last interaction. It owns the conversation's speech
// service. Main thread only.
//
// The notch reads it to decide its size and what it shows; the conversation
// view writes the heights it measures (they are 0 until measured).
class ConversationViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The conversation is created by the application.")
    Q_PROPERTY(Tessaline::SpeechService *speech READ speech CONSTANT)
    Q_PROPERTY(Tessaline::FocusTimerManager *focusTimer READ focusTimer CONSTANT)
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(int pendingAttachmentCount READ pendingAttachmentCount NOTIFY pendingAttachmentsChanged)
    Q_PROPERTY(Tessaline::Conversation::ConversationDisplayMode displayMode READ displayMode NOTIFY displayModeChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(bool isAwaitingVoiceTurn READ isAwaitingVoiceTurn NOTIFY isAwaitingVoiceTurnChanged)
    Q_PROPERTY(bool isMicBusy READ isMicBusy NOTIFY speechStateChanged)
    Q_PROPERTY(bool isHearingUser READ isHearingUser NOTIFY speechStateChanged)
    Q_PROPERTY(Tessaline::Motion::NotchMotionState motionState READ motionState NOTIFY motionStateChanged)
    Q_PROPERTY(QString activityStatus READ activityStatusText NOTIFY activityStatusChanged)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY errorTextChanged)
    Q_PROPERTY(bool hidesSearchInput READ hidesSearchInput NOTIFY currentResultChanged)
    Q_PROPERTY(double resultContentHeight READ resultContentHeight WRITE setResultContentHeight NOTIFY measuredHeightsChanged)
    Q_PROPERTY(double searchBoxHeight READ searchBoxHeight WRITE setSearchBoxHeight NOTIFY measuredHeightsChanged)
    Q_PROPERTY(double waveContentHeight READ waveContentHeight WRITE setWaveContentHeight NOTIFY measuredHeightsChanged)
    Q_PROPERTY(double suggestionHeight READ suggestionHeight WRITE setSuggestionHeight NOTIFY measuredHeightsChanged)
    Q_PROPERTY(double attachmentsRowHeight READ attachmentsRowHeight WRITE setAttachmentsRowHeight NOTIFY measuredHeightsChanged)
    Q_PROPERTY(bool listeningLineFull READ listeningLineFull WRITE setListeningLineFull NOTIFY listeningLineFullChanged)
public:
    static constexpr Duration defaultIdleTimeout = std::chrono::seconds(300);

    ConversationViewModel(FocusTimerManager &focusTimer, Clock &clock, ProductAnalytics &analytics,
                          Duration idleTimeout = defaultIdleTimeout, QObject *parent = nullptr);
    ~ConversationViewModel() override;

    [[nodiscard]] SpeechService *speech() const { return m_speech; }
    [[nodiscard]] FocusTimerManager *focusTimer() const { return &m_focusTimer; }

    [[nodiscard]] const QString &inputText() const { return m_inputText; }
    void setInputText(const QString &text);
    [[nodiscard]] const QList<Attachment> &pendingAttachments() const { return m_pendingAttachments; }
    void setPendingAttachments(const QList<Attachment> &attachments);
    [[nodiscard]] int pendingAttachmentCount() const { return int(m_pendingAttachments.size()); }

    // Derived from speech, streaming and the current result by the turn's
    // flow; set here by that flow.
    [[nodiscard]] ConversationDisplayMode displayMode() const { return m_displayMode; }
    void setDisplayMode(ConversationDisplayMode mode);

    [[nodiscard]] bool isStreaming() const { return m_isStreaming; }
    void setStreaming(bool streaming);
    [[nodiscard]] bool isAwaitingVoiceTurn() const { return m_isAwaitingVoiceTurn; }
    void setAwaitingVoiceTurn(bool awaiting);
    // The conversation's microphone is activating or listening.
    [[nodiscard]] bool isMicBusy() const;
    [[nodiscard]] bool isHearingUser() const { return isMicBusy(); }
    // Listening while the speech service listens; else thinking while a
    // voice turn is awaited or an answer streams; else speaking while the
    // speech service speaks; else idle.
    [[nodiscard]] NotchMotionState motionState() const;

    [[nodiscard]] const std::optional<QString> &activityStatus() const { return m_activityStatus; }
    void setActivityStatus(const std::optional<QString> &status);
    [[nodiscard]] QString activityStatusText() const { return m_activityStatus.value_or(QString()); }
    // The offline case carries exactly offlineErrorText.
    [[nodiscard]] const std::optional<QString> &errorText() const { return m_errorText; }
    void setErrorText(const std::optional<QString> &text);
    [[nodiscard]] QString errorTextOrEmpty() const { return m_errorText.value_or(QString()); }
    static inline const QString offlineErrorText = QStringLiteral("You're offline");

    // The latest assistant message; every new value is announced.
    [[nodiscard]] const std::optional<ChatMessage> &currentResult() const { return m_currentResult; }
    void setCurrentResult(const std::optional<ChatMessage> &message);
    // A widget of the current result asks to hide the question field.
    [[nodiscard]] bool hidesSearchInput() const;
    [[nodiscard]] ResponseLayout responseLayout() const { return m_responseLayout; }
    void setResponseLayout(ResponseLayout layout);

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

    // The user's last interaction (wall time); the notch's keep-open and
    // idle-close rules measure from it.
    [[nodiscard]] const QDateTime &lastInteractionAt() const { return m_lastInteractionAt; }
    void setLastInteractionAt(const QDateTime &when);
    // Starts a fresh thread when the conversation has gone stale, then
    // stamps the last interaction here and in the analytics.
    Q_INVOKABLE void markInteraction();
    // When no voice input, stream or spoken answer is under way: a fresh
    // thread once the conversation has been idle past its time-out,
    // otherwise a refreshed activity time.
    Q_INVOKABLE void resetIfStale();
    // Drops the transcript, the pending attachments and the turn's lines.
    Q_INVOKABLE void newConversation();
    // Notes an interaction, then reads the local files among `urls` in the
    // background and adds them to the pending attachments; what cannot be
    // read is left out.
    Q_INVOKABLE void addDroppedFiles(const QList<QUrl> &urls);

Q_SIGNALS:
    void inputTextChanged();
    void pendingAttachmentsChanged();
    void displayModeChanged();
    void isStreamingChanged();
    void isAwaitingVoiceTurnChanged();
    void speechStateChanged();
    void motionStateChanged();
    void activityStatusChanged();
    void errorTextChanged();
    void currentResultChanged();
    void responseLayoutChanged();
    void measuredHeightsChanged();
    void listeningLineFullChanged();
    void lastInteractionAtChanged();

private:
    void updateMotionState();
    QCoro::Task<void> loadDroppedFiles(QList<QUrl> urls);
    void setMeasured(double &field, double height);

    FocusTimerManager &m_focusTimer;
    Clock &m_clock;
    ProductAnalytics &m_analytics;
    Duration m_idleTimeout;
    SpeechService *m_speech;

    QString m_inputText;
    QList<Attachment> m_pendingAttachments;
    ConversationDisplayMode m_displayMode = ConversationDisplayMode::input;
    bool m_isStreaming = false;
    bool m_isAwaitingVoiceTurn = false;
    NotchMotionState m_motionState = NotchMotionState::idle;
    std::optional<QString> m_activityStatus;
    std::optional<QString> m_errorText;
    std::optional<ChatMessage> m_currentResult;
    ResponseLayout m_responseLayout;
    double m_resultContentHeight = 0;
    double m_searchBoxHeight = 0;
    double m_waveContentHeight = 0;
    double m_suggestionHeight = 0;
    double m_attachmentsRowHeight = 0;
    bool m_listeningLineFull = false;
    QDateTime m_lastInteractionAt;
    QDateTime m_lastActivityAt;
};

} // namespace Tessaline
