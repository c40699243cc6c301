#pragma once

#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Conversation/Widgets/EmailComposePayload.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"

#include "Tessaline/Core/Coroutines.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <expected>
#include <functional>
#include <optional>
#include <utility>

namespace Tessaline {

class SpeechService;

// The voice with which the user asks a proactive card a question: while a
// question is captured, the capture's level monitor.
class ProactiveAskVoice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The ask voice belongs to the proactive coordinator.")
    Q_PROPERTY(bool isListening READ isListening NOTIFY changed)
public:
    explicit ProactiveAskVoice(QObject *parent = nullptr);

    [[nodiscard]] bool isListening() const { return m_isListening; }
    // The running capture's levels; none without a capture.
    [[nodiscard]] AudioLevelMonitor *captureLevels() const { return m_captureLevels; }
    // A capture starts (listening) or ends; onCaptureChanged hears each.
    void setCapture(bool listening, AudioLevelMonitor *levels);
    // Stops listening without delivering the question.
    void cancel();

    // Called with whether a capture starts; filled by the delegate.
    std::function<void(bool starting)> onCaptureChanged;

Q_SIGNALS:
    void changed();

private:
    bool m_isListening = false;
    QPointer<AudioLevelMonitor> m_captureLevels;
};

// The voice with which the user dictates a reply into a card's reply
// draft: whether it listens, whether it still works on what was said, and
// whether the draft takes dictation at all.
class ProactiveReplyVoice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The reply voice belongs to the proactive coordinator.")
    Q_PROPERTY(bool isListening READ isListening NOTIFY changed)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY changed)
public:
    explicit ProactiveReplyVoice(QObject *parent = nullptr);

    [[nodiscard]] bool isListening() const { return m_isListening; }
    [[nodiscard]] bool isWorking() const { return m_isWorking; }
    void setWorking(bool working);
    // The shown reply draft takes dictation.
    bool isEditable = true;

    // Starts dictation into the draft.
    void start(bool holdToTalk);
    // Stops dictation, keeping what was said.
    void stop();
    // Stops dictation and drops pending work.
    void cancel();

    // Called with whether a capture starts; filled by the delegate.
    std::function<void(bool starting)> onCaptureChanged;

Q_SIGNALS:
    void changed();

private:
    void setListening(bool listening);

    bool m_isListening = false;
    bool m_isWorking = false;
};

// The proactive cards engine as the notch sees it: the card shown now and
// its state (result, reply draft, loading, a spoken question), the height it
// needs, and the voice it speaks with. Main thread only.
class ProactiveCoordinator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The proactive coordinator is created by the application.")
    Q_PROPERTY(bool hasCard READ hasCard NOTIFY currentChanged)
    Q_PROPERTY(QString title READ title NOTIFY currentChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY currentChanged)
    Q_PROPERTY(QString result READ resultText NOTIFY cardStateChanged)
    Q_PROPERTY(bool canReplace READ canReplaceResult NOTIFY cardStateChanged)
    Q_PROPERTY(bool canReroll READ canRerollResult NOTIFY cardStateChanged)
    Q_PROPERTY(QString rerollTitle READ rerollTitle NOTIFY cardStateChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY cardStateChanged)
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY cardStateChanged)
    Q_PROPERTY(double contentHeight READ contentHeight WRITE setContentHeight NOTIFY contentHeightChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY focusedChanged)
public:
    // `speechService` is the voice cards speak with; none when absent.
    // `speakSummary` speaks a card's summary, `stopSummarySpeech` silences it.
    explicit ProactiveCoordinator(SpeechService *speechService, std::function<void(const QString &)> speakSummary = {},
                                  std::function<void()> stopSummarySpeech = {}, QObject *parent = nullptr);
    ~ProactiveCoordinator() override;

    // Filled by the application delegate; all on the main thread.
    // Opens the notch for a card, closes it.
    std::function<void()> open;
    std::function<void()> close;
    // Asked before a card is shown; unset: it may.
    std::function<bool()> canPresent;
    // Whether a shown card must give way; unset: it need not.
    std::function<bool()> shouldPreempt;
    // Whether cards may be shown at all now; unset: they may.
    std::function<bool()> isAvailable;
    // The update waiting to be installed (version, when it was found).
    std::function<std::optional<std::pair<QString, QDateTime>>()> availableUpdate;
    // Installs the waiting update; opens the feedback page; shows a new
    // event card in the conversation.
    std::function<void()> installUpdate;
    std::function<void()> openFeedback;
    std::function<void(const QString &title, const QDateTime &start, const QDateTime &end, const QString &notes)>
        composeEvent;

    // Starts the card engine's tick and its observers; stop() ends them.
    void start();
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }

    // Offers the week-ahead brief once, when calendar or mail sources exist.
    void presentWeekAhead();

    // Set once at launch.
    void setNotetaker(Notetaker *notetaker) { m_notetaker = notetaker; }

    [[nodiscard]] const std::optional<ProactiveCandidate> &current() const { return m_current; }
    [[nodiscard]] bool hasCard() const { return m_current.has_value(); }
    [[nodiscard]] QString title() const { return m_current ? m_current->title : QString(); }
    [[nodiscard]] QString detail() const { return m_current ? m_current->detail : QString(); }

    [[nodiscard]] const std::optional<QString> &result() const { return m_result; }
    void setResult(const std::optional<QString> &result);
    [[nodiscard]] QString resultText() const { return m_result.value_or(QString()); }
    [[nodiscard]] const std::optional<EmailComposePayload> &replyDraft() const { return m_replyDraft; }
    void setReplyDraft(const std::optional<EmailComposePayload> &draft);
    [[nodiscard]] bool isDraftingReply() const { return m_isDraftingReply; }
    void setDraftingReply(bool drafting);
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    void setLoading(bool loading);
    [[nodiscard]] bool isAskListening() const { return m_isAskListening; }
    void setAskListening(bool listening);
    [[nodiscard]] const std::optional<QString> &actionError() const { return m_actionError; }
    void setActionError(const std::optional<QString> &error);
    [[nodiscard]] QString actionErrorText() const { return m_actionError.value_or(QString()); }

    // Writes another version of the shown result from the one shown (an
    // error sentence when it could not); unset when the card offers none.
    std::function<QCoro::Task<std::expected<QString, QString>>(QString previous)> rerollAction;
    // The title of the write-again button.
    std::optional<QString> rerollLabel;
    // The card offers another version of its result.
    [[nodiscard]] bool canRerollResult() const { return m_result.has_value() && static_cast<bool>(rerollAction); }
    // Puts the text in place of the selection the shown result was written
    // from, true when it did; unset when the card offers none.
    std::function<QCoro::Task<bool>(QString text)> replaceAction;
    // Asks the conversation a question about the shown result; unset when
    // the card offers none.
    std::function<void(QString question)> askAction;
    // The shown result can replace the user's selection.
    [[nodiscard]] bool canReplaceResult() const { return m_result.has_value() && static_cast<bool>(replaceAction); }
    // The card's buttons: the result replaces the selection (the card goes
    // when it did), another version takes the result's place.
    Q_INVOKABLE void replaceResult();
    Q_INVOKABLE void rerollResult();
    [[nodiscard]] QString rerollTitle() const { return rerollLabel.value_or(QString()); }

    // Shows a card that already holds its result (a summary or a rewrite of
    // a selection) in place of whatever shows, and opens the notch for it.
    void presentResult(const ProactiveCandidate &card, const QString &result);

    // The pointer is over the card / one of its controls holds the focus:
    // either pauses the card's countdown.
    [[nodiscard]] bool hovered() const { return m_hovered; }
    void setHovered(bool hovered);
    [[nodiscard]] bool focused() const { return m_focused; }
    void setFocused(bool focused);
    // A card is shown whose own countdown ends it (not the live meeting
    // card, and nothing on it the user is reading or waiting for): then a
    // click elsewhere does not take it away.
    [[nodiscard]] bool countdownOwnsDismissal() const;

    // The height the card needs below the closed notch.
    [[nodiscard]] double contentHeight() const { return m_contentHeight; }
    void setContentHeight(double height);

    [[nodiscard]] SpeechService *speechService() const { return m_speechService; }
    [[nodiscard]] ProactiveAskVoice *askVoice() const { return m_askVoice; }
    [[nodiscard]] ProactiveReplyVoice *replyVoice() const { return m_replyVoice; }
    // Speaks a card's summary with the cards' voice / silences it.
    void speakSummary(const QString &text) const;
    void stopSummarySpeech() const;

    // Shows a card in place of the shown one, when it may.
    void present(const ProactiveCandidate &card);
    // Removes the shown card with its result, draft, voice and action; with
    // `closeNotch` also closes the notch. Nothing without a card.
    void dismiss(bool closeNotch);
    // While the notetaker records or writes notes: makes the live meeting
    // card the shown card (unless it is already) and asks for the notch to
    // open. With `autoHide` false the card stays until dismissed.
    void presentNotetakerLive(bool autoHide);
    // The notch closed: the card goes, unless its result is still being
    // spoken.
    void notchClosed();

    static inline const QString notetakerLiveTitle = QStringLiteral("Meeting recording");

Q_SIGNALS:
    void currentChanged();
    // The result, the reply draft and the card's flags.
    void cardStateChanged();
    void contentHeightChanged();
    void hoveredChanged();
    void focusedChanged();

private:
    void setCurrent(const std::optional<ProactiveCandidate> &card);

    SpeechService *m_speechService;
    std::function<void(const QString &)> m_speakSummary;
    std::function<void()> m_stopSummarySpeech;
    ProactiveAskVoice *m_askVoice;
    ProactiveReplyVoice *m_replyVoice;
    bool m_running = false;
    QPointer<Notetaker> m_notetaker;
    std::optional<ProactiveCandidate> m_current;
    std::optional<QString> m_result;
    std::optional<EmailComposePayload> m_replyDraft;
    bool m_isDraftingReply = false;
    bool m_isLoading = false;
    bool m_isAskListening = false;
    std::optional<QString> m_actionError;
    double m_contentHeight = 0;
    bool m_hovered = false;
    bool m_focused = false;
};

} // namespace Tessaline
