#pragma once

#include "Tessaline/Conversation/Widgets/EmailComposePayload.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"
#include "Tessaline/Features/Proactive/ProactiveCardCountdown.h"
#include "Tessaline/Features/Proactive/ProactiveCardText.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

// The shown card and what the card view reads of it: the card, its result
// and agenda, the reply draft, the drafting, loading and listening flags,
// the action's error sentence, and whether the pointer or the focus is on
// it. It shows a card in place of the one shown (its bar, the notch opened,
// the arrival sound, its countdown), clears it when it goes, notes whether
// the presentation was counted, and gives the words and heights the card
// opens to. Main thread only; the countdown and the preference store (when
// given) must outlive it.
class ProactivePresentation : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // Opens the notch for the card.
        std::function<void()> open;
        // The arrival sound, unless the hours are quiet.
        std::function<void()> chime;
        // Fills in what the card's words depend on beyond the shown card
        // (the rewrite button, the notetaker's answer, the week-ahead brief).
        std::function<void(ProactiveCardText::State &)> describe;
    };

    // Whether showing a card drops the reply draft, the action's error and
    // the drafting and loading flags of the card before it.
    enum class Work {
        kept,
        cleared,
    };

    ProactivePresentation(ProactiveCardCountdown &countdown, Preferences *defaults,
                          std::shared_ptr<CardTextMeasure> measure, Hooks hooks, QObject *parent = nullptr);

    [[nodiscard]] const std::optional<ProactiveCandidate> &current() const { return m_current; }
    [[nodiscard]] const std::optional<QString> &result() const { return m_result; }
    [[nodiscard]] const QList<ProactiveAgendaRow> &agenda() const { return m_agenda; }
    [[nodiscard]] const std::optional<EmailComposePayload> &replyDraft() const { return m_replyDraft; }
    [[nodiscard]] bool isDraftingReply() const { return m_isDraftingReply; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool isAskListening() const { return m_isAskListening; }
    [[nodiscard]] const std::optional<QString> &actionError() const { return m_actionError; }
    [[nodiscard]] bool hovered() const { return m_hovered; }
    [[nodiscard]] bool focused() const { return m_focused; }
    // Each setter emits its signal only when the value changes.
    void setCurrent(const std::optional<ProactiveCandidate> &card);
    void setResult(const std::optional<QString> &result);
    void setAgenda(const QList<ProactiveAgendaRow> &rows);
    void setReplyDraft(const std::optional<EmailComposePayload> &draft);
    void setDraftingReply(bool drafting);
    void setLoading(bool loading);
    void setAskListening(bool listening);
    void setActionError(const std::optional<QString> &error);
    void setHovered(bool hovered);
    void setFocused(bool focused);

    // The shown card holds a result of the user's asking (a selection, the
    // week ahead), which outlasts the account's changes and a busy notch.
    [[nodiscard]] bool showsRequestedResult() const;
    [[nodiscard]] bool showsSelectionResult() const
    {
        return m_current && m_current->kind == ProactiveKind::selection && m_result.has_value();
    }
    [[nodiscard]] bool showsCard(const QString &id) const { return m_current && m_current->id == id; }
    // See ProactiveCoordinator::countdownOwnsDismissal.
    [[nodiscard]] bool countdownOwnsDismissal() const;

    // Makes `card` the shown card with `result` (none: nothing yet), no
    // agenda, the pointer and the focus off it and its presentation not yet
    // counted; its bar stands full with `remaining` seconds left. Nothing
    // counts down, nothing opens.
    void show(const ProactiveCandidate &card, const std::optional<QString> &result, double remaining, Work work);
    // Shows a card with its work cleared, opens the notch, plays the arrival
    // sound and counts `duration` seconds down.
    void present(const ProactiveCandidate &card, double duration);
    // Shows a card that holds its result, nothing counting down, and opens
    // the notch.
    void presentResult(const ProactiveCandidate &card, const QString &result);
    void open() const;
    void chime() const;
    // No card, and nothing of one: result, agenda, draft, error and flags.
    void clear();
    // True the first time it is asked for the shown presentation of the
    // card of `id`; a card shown again is counted again.
    [[nodiscard]] bool countOnce(const QString &id);

    // The card's words and heights, from the state on every read.
    [[nodiscard]] ProactiveCardText::State textState() const;
    [[nodiscard]] QString promptTitle() const;
    [[nodiscard]] QString promptDetail() const;
    [[nodiscard]] QString primaryTitle() const;
    [[nodiscard]] double summaryHeight() const;
    [[nodiscard]] double notetakerLiveBody() const;
    [[nodiscard]] double contentHeight() const;

Q_SIGNALS:
    void currentChanged();
    // The result, the agenda, the draft, the flags or the error sentence.
    void stateChanged();
    void hoveredChanged();
    void focusedChanged();

private:
    ProactiveCardCountdown &m_countdown;
    Preferences *m_defaults;
    std::shared_ptr<CardTextMeasure> m_measure;
    Hooks m_hooks;
    std::optional<ProactiveCandidate> m_current;
    std::optional<QString> m_result;
    QList<ProactiveAgendaRow> m_agenda;
    std::optional<EmailComposePayload> m_replyDraft;
    bool m_isDraftingReply = false;
    bool m_isLoading = false;
    bool m_isAskListening = false;
    std::optional<QString> m_actionError;
    bool m_hovered = false;
    bool m_focused = false;
    // The card whose presentation was counted.
    std::optional<QString> m_counted;
};

} // namespace Tessaline
