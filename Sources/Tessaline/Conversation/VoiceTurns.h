#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/PendingValue.h"
#include "Tessaline/Features/ScreenAwareness/PointerContext.h"
#include "Tessaline/Features/Selection/SelectedText.h"
#include "Tessaline/Turn/AgentTypes.h"
#include "Tessaline/Turn/ChatModels.h"

#include "Tessaline/Core/Coroutines.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class AuthStore;
class ClientErrorReporter;
class Connectivity;
class PointedHighlight;
class SpeechService;

// Spoken questions: the microphone button and the held assistant hotkey
// start listening, their end waits a moment for the transcript, and the
// transcript becomes the question sent — with the text selected elsewhere
// and what the pointer showed, when the question points. Main thread.
class VoiceTurns : public QObject
{
    Q_OBJECT
public:
    // A spoken question's transcript is awaited this long.
    static constexpr Duration awaitingLimit = std::chrono::seconds(5);

    struct Services
    {
        Clock &clock;
        SpeechService &speech;
        AuthStore &auth;
        ClientErrorReporter &errorReporter;
        Connectivity &connectivity;
        PointedHighlight &pointing;
    };

    explicit VoiceTurns(Services services, QObject *parent = nullptr);
    ~VoiceTurns() override;

    [[nodiscard]] bool isAwaiting() const { return m_awaiting; }
    [[nodiscard]] const std::optional<SelectedText> &selection() const { return m_selection; }
    [[nodiscard]] const std::shared_ptr<PendingValue<PointerContext>> &pointerContext() const { return m_pointerContext; }
    void setPointerContext(std::shared_ptr<PendingValue<PointerContext>> context) { m_pointerContext = std::move(context); }

    // The microphone button: starts a spoken question, or ends the one
    // being recorded.
    void toggleMic();
    void startPushToTalk(const std::optional<SelectedText> &selection);
    void stopPushToTalk();
    // Abandons the spoken question in progress; nothing is sent.
    void rejectListening();
    void askAboutSelection(const SelectedText &selection);
    void ask(const QString &question, const SelectedText &selection);
    // Stops waiting for a transcript.
    void endAwaiting();

    // What the conversation does for a spoken question; all are filled by
    // its owner and called on the main thread.
    struct Conversation
    {
        std::function<void()> markInteraction;
        std::function<void(const QString &)> setInputText;
        std::function<bool()> isStreaming;
        // Shows the failed turn's line, the offline one or the generic one.
        std::function<void(bool offline)> showFailure;
        // Sends the question in the field as a spoken one.
        std::function<void(QList<Attachment> attachments, std::optional<ScreenHighlight> pointedHighlight,
                           std::shared_ptr<PendingValue<ScreenHighlight>> pointedFocus)>
            send;
        std::function<void()> onEmptyTurn;
        std::function<void(const QUuid &selectionID)> onSelectionContextUsed;
    };
    Conversation conversation;

Q_SIGNALS:
    void awaitingChanged();

private:
    void setAwaiting(bool awaiting);
    void beginAwaiting();
    void startDictation(bool holdToTalk);
    void cancelPointerContext();
    void acceptTranscript(const QString &transcript);
    void failed();
    QCoro::Task<void> sendPointing(std::shared_ptr<PendingValue<PointerContext>> context, QString question,
                                   QList<Attachment> attachments);

    Clock &m_clock;
    SpeechService &m_speech;
    AuthStore &m_auth;
    ClientErrorReporter &m_errorReporter;
    Connectivity &m_connectivity;
    PointedHighlight &m_pointing;
    bool m_awaiting = false;
    ScheduledWork m_awaitingTimeout;
    std::optional<SelectedText> m_selection;
    std::shared_ptr<PendingValue<PointerContext>> m_pointerContext;
};

} // namespace Tessaline
