#pragma once

#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Selection/SelectedText.h"
#include "Tessaline/Features/Selection/SelectionAssistModel.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <expected>
#include <functional>
#include <optional>

namespace Tessaline {

// Why the compose agent wrote nothing for the selection bar.
struct SelectionComposeError
{
    enum class Kind { signInRequired, emptyResult, requestFailed, other };
    Kind kind = Kind::other;
    // requestFailed: the sentence shown as it stands.
    QString message;
    // The request was abandoned (the bar went away, the owner is gone).
    bool cancelled = false;

    // The sentence the bar shows.
    [[nodiscard]] QString shownMessage() const;

    friend bool operator==(const SelectionComposeError &, const SelectionComposeError &) = default;
};

using SelectionComposeResult = std::expected<QString, SelectionComposeError>;

// The small bar that acts on text selected in another application, shown
// as the open notch's face: it offers a published selection, moves through
// its phases, sends rewrites and summaries to the compose agent through
// `compose`, runs spoken rewrites through `startVoice`/`stopVoice`, hides
// itself when left idle, and hands finished results and questions to its
// owner. It never pastes: the owner offers a rewrite and replaces the
// selection only when the user accepts it. Main thread only.
class SelectionAssistController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The selection assistant is created by the application.")
    Q_PROPERTY(Tessaline::Selection::SelectionAssistPhaseKind phase READ phaseKind NOTIFY phaseChanged)
    Q_PROPERTY(QString phaseName READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY phaseChanged)
    Q_PROPERTY(bool summarizing READ isSummarizing NOTIFY phaseChanged)
    Q_PROPERTY(bool hasEditableSelection READ hasEditableSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString voiceTranscript READ voiceTranscript NOTIFY voiceTranscriptChanged)
    Q_PROPERTY(QString askKey READ askKey NOTIFY selectionChanged)
    Q_PROPERTY(double width READ width NOTIFY widthChanged)
public:
    static constexpr Duration offerIdle = seconds(8);
    static constexpr Duration failureIdle = seconds(4);
    static constexpr Duration leaveIdle = seconds(2.5);
    inline static const QString summaryInstruction =
        QStringLiteral("Summarize the selected text in two or three short sentences. Answer with the summary only.");

    explicit SelectionAssistController(Clock &clock, QObject *parent = nullptr);
    ~SelectionAssistController() override;

    [[nodiscard]] const SelectionAssistPhase &phase() const { return m_phase; }
    [[nodiscard]] SelectionAssistPhaseKind phaseKind() const { return m_phase.kind; }
    [[nodiscard]] QString phaseName() const { return m_phase.description(); }
    [[nodiscard]] QString failureText() const { return m_phase.message; }
    [[nodiscard]] bool isSummarizing() const
    {
        return m_phase.kind == SelectionAssistPhaseKind::working && m_phase.task && m_phase.task->isSummarizing();
    }
    [[nodiscard]] const std::optional<SelectedText> &selection() const { return m_selection; }
    [[nodiscard]] bool hasEditableSelection() const { return m_selection && m_selection->isEditable; }
    [[nodiscard]] const QString &voiceTranscript() const { return m_voiceTranscript; }
    [[nodiscard]] QString askKey() const { return askKeyLabel ? askKeyLabel() : QString(); }
    [[nodiscard]] const std::optional<SelectedText> &latest() const { return m_latest; }
    [[nodiscard]] bool isHovered() const { return m_hovered; }
    // Whether the actions, the tone choices or a failure are shown.
    [[nodiscard]] bool isBarUp() const;

    // Puts the bar straight into a phase of `kind` (`working`: a summary;
    // `failed`: with `failureText`), as the notch's own checks of each face
    // need it; the application moves it through its operations only.
    void setPhase(SelectionAssistPhaseKind kind, const QString &failureText = {});

    // The width in points the notch gives the bar.
    [[nodiscard]] double width() const;

    // The levels of the voice used for spoken rewrites (the owner's).
    [[nodiscard]] AudioLevelMonitor *voiceLevels() const { return m_voiceLevels; }
    void setVoiceLevels(AudioLevelMonitor *levels) { m_voiceLevels = levels; }

    // This controller opened the notch for the current offering; the notch
    // clears it when it closes, so the bar never closes a notch it no longer
    // owns.
    bool openedNotch = false;
    // The selection already attached to a spoken question (the owner writes
    // it when the conversation used one).
    std::optional<QUuid> usedID;

    // Filled by the owner; each has a default so the bar works unwired.
    std::function<bool()> isEnabled = [] { return true; };
    std::function<bool()> canPresent = [] { return false; };
    std::function<void()> open;
    std::function<void()> close;
    std::function<void(const SelectedText &)> onAsk;
    std::function<void(const QString &summary, const SelectedText &)> onSummary;
    std::function<void(const QString &text, const SelectedText &, const RewriteStyle &)> onRewriteReady;
    using TextCallback = std::function<void(const QString &)>;
    std::function<void(TextCallback onPartial, TextCallback onFinal, TextCallback onError)> startVoice =
        [](const TextCallback &, const TextCallback &onFinal, const TextCallback &) { onFinal(QString()); };
    std::function<void(bool deliverPartial)> stopVoice;
    std::function<QCoro::Task<SelectionComposeResult>(QString instruction, SelectedText selection,
                                                      CancellationHandle cancel)>
        compose = defaultCompose;
    std::function<QString()> askKeyLabel = [] { return QStringLiteral("Left ⌃"); };

    // A published selection (none: it went away); `offer` says the bar may
    // be shown for it now.
    void selectionChanged(const std::optional<SelectedText> &selection, bool offer);
    // Hides the bar; a running request is abandoned and a spoken rewrite
    // stops. With `closeNotch`, also closes the notch this controller opened.
    void hide(bool closeNotch, const std::optional<QString> &reason = std::nullopt);
    // The selection to attach to a spoken question, when one was not
    // attached yet.
    [[nodiscard]] std::optional<SelectedText> contextForQuestion() const;
    // Another rewrite for one already offered and not liked.
    [[nodiscard]] QCoro::Task<SelectionComposeResult> rewriteAgain(RewriteStyle style, SelectedText selection,
                                                                   QString rejected);

    // The bar's buttons.
    Q_INVOKABLE void showRewriteOptions();
    Q_INVOKABLE void summarize();
    Q_INVOKABLE void ask();
    Q_INVOKABLE void startVoiceRewrite();
    Q_INVOKABLE void setHovered(bool hovered);
    // A tone button (index into the tones' order); only while the tone
    // choices are shown.
    Q_INVOKABLE void chooseTone(int index);
    // The spoken rewrite's send button: what was heard becomes the request.
    Q_INVOKABLE void sendVoice();

    [[nodiscard]] static QCoro::Task<SelectionComposeResult> defaultCompose(QString instruction, SelectedText selection,
                                                                            CancellationHandle cancel);

Q_SIGNALS:
    void phaseChanged();
    void selectionChanged();
    void voiceTranscriptChanged();
    void widthChanged();

private:
    void move(const SelectionAssistPhase &to, const QString &reason);
    void setSelection(const std::optional<SelectedText> &selection);
    void setVoiceTranscript(const QString &text);
    void scheduleHide(Duration delay);
    void rewrite(const RewriteStyle &style);
    void finishVoiceRewrite();
    void fail(const SelectionComposeError &error, const CancellationHandle &cancel);
    QCoro::Task<void> summarizing(SelectedText selection, CancellationHandle cancel);
    QCoro::Task<void> rewriting(RewriteStyle style, SelectedText selection, CancellationHandle cancel);

    Clock &m_clock;
    SelectionAssistPhase m_phase;
    std::optional<SelectedText> m_selection;
    std::optional<SelectedText> m_latest;
    QString m_voiceTranscript;
    QUuid m_voiceGeneration = QUuid::createUuid();
    QPointer<AudioLevelMonitor> m_voiceLevels;
    ScheduledWork m_hideWork;
    CancellationHandle m_work;
    bool m_hovered = false;
};

} // namespace Tessaline
