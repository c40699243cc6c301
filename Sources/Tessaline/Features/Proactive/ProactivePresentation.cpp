// Showing a card: starting its countdown, its dismissal, the published
// state the notch reads and the words and heights the card opens to.
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEventKitSource.h"
#include "Tessaline/Features/Proactive/Model/ProactiveGoogleSource.h"
#include "Tessaline/Features/Proactive/Model/ProactiveHosts.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/Model/ProactiveSmartCards.h"
#include "Tessaline/Features/Proactive/ProactiveEngineSupport.h"
#include "Tessaline/Features/Proactive/ProactivePreviews.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Turn/AppConfig.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace Tessaline {

using namespace ProactiveEngine;

void ProactiveCoordinator::preview(ProactiveKind kind)
{
    if (!isAvailable || !isAvailable() || m_current || !canPresent || !canPresent())
        return;
    // The week ahead's example is its sample brief.
    if (kind == ProactiveKind::weekAhead) {
        presentWeekAheadPreview();
        return;
    }
    const auto card = ProactivePreviews::sample(kind, wallNow(), calendar(),
                                                QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!card)
        return;
    qCInfo(lcProactive).noquote() << "preview of a card:" << ProactiveKinds::rawValue(kind);
    present(*card);
}

// MARK: Presentation

double ProactiveCoordinator::clampedDuration(double seconds)
{
    if (std::isnan(seconds))
        return 5;
    return std::min(std::max(seconds, 5.0), 60.0);
}

void ProactiveCoordinator::presentResult(const ProactiveCandidate &card, const QString &result)
{
    setCurrent(card);
    setResult(result);
    setAgenda({});
    m_recordedPresentation.reset();
    setHovered(false);
    setFocused(false);
    // A result stays until the user is done with it: its bar stands full
    // and nothing counts down.
    setCountdownValues(1, 0);
    if (open)
        open();
}

bool ProactiveCoordinator::showsRequestedResult() const
{
    return m_current && (m_current->kind == ProactiveKind::selection || m_current->kind == ProactiveKind::weekAhead);
}

void ProactiveCoordinator::present(const ProactiveCandidate &card)
{
    if (hasEngine() && card.kind == ProactiveKind::email && !card.preview) {
        const QString key = m_storageKey + QStringLiteral(".emailCount");
        const qint64 count =
            m_defaults->stringValue(key + QStringLiteral(".day")) == dayKey(wallNow()) ? m_defaults->integerValue(key) : 0;
        const qint64 cap = m_defaults->integerValue(ProactivePreference::emailCap);
        if ((cap > 0 && count >= cap) || (cap <= 0 && count >= 1)) {
            QSet<QString> ids;
            for (const ProactiveMail &mail : card.mails)
                ids.insert(mail.id);
            if (!ids.isEmpty()) {
                if (m_checkpoint)
                    m_checkpoint->acknowledge(ids);
                persistCheckpoint();
            }
            return;
        }
    }
    qCInfo(lcProactive).noquote() << "card shown:" << ProactiveKinds::rawValue(card.kind);
    setCurrent(card);
    setResult(std::nullopt);
    setAgenda({});
    setReplyDraft(std::nullopt);
    setActionError(std::nullopt);
    setDraftingReply(false);
    setLoading(false);
    m_recordedPresentation.reset();
    setHovered(false);
    setFocused(false);
    const double duration =
        clampedDuration(m_defaults ? m_defaults->doubleValue(ProactivePreference::duration) : 15.0);
    setCountdownValues(1, duration);
    if (open)
        open();
    if (!isQuiet(wallNow()) && playPromptSound)
        playPromptSound();
    m_countdown->start(card, duration);
}

void ProactiveCoordinator::stopCountdown()
{
    m_countdown->stop();
}

void ProactiveCoordinator::dismiss(bool closeNotch)
{
    if (!m_current)
        return;
    const ProactiveCandidate card = *m_current;
    qCInfo(lcProactive).noquote() << "card dismissed:" << ProactiveKinds::rawValue(card.kind)
                                  << (closeNotch ? "closing the notch" : "");
    m_replyVoice->cancel();
    m_replyVoice->reset();
    m_askVoice->cancel();
    stopSummarySpeech();
    if (closeNotch)
        recordShown(card);
    m_countdown->stop();
    cancel(m_actionTask);
    setCurrent(std::nullopt);
    setResult(std::nullopt);
    setAgenda({});
    setReplyDraft(std::nullopt);
    setActionError(std::nullopt);
    setDraftingReply(false);
    setLoading(false);
    setAskListening(false);
    m_selection->reset();
    m_lastDismissed = wallNow();
    replaceAction = nullptr;
    rerollAction = nullptr;
    rerollLabel.reset();
    askAction = nullptr;
    if (card.kind != ProactiveKind::notetakerLive)
        track(card.kind, QStringLiteral("dismissed"));
    cancel(m_liveHideTask);
    // A finished week-ahead brief goes with its card; one being built comes
    // back when it is done.
    if (card.kind == ProactiveKind::weekAhead && m_weekAheadBrief) {
        setWeekAheadBrief(std::nullopt);
        setWeekAheadSteps({});
    }
    if (card.kind == ProactiveKind::notetakerLive && m_notetaker)
        m_notetaker->clearAnswer();
    if (closeNotch && close)
        close();
}

void ProactiveCoordinator::notchClosed()
{
    if (m_result && m_speechService && m_speechService->outputPhase() != SpeechOutputPhase::idle)
        return;
    dismiss(false);
}

bool ProactiveCoordinator::countdownOwnsDismissal() const
{
    if (!m_current || m_current->kind == ProactiveKind::notetakerLive)
        return false;
    if (m_result || m_replyDraft)
        return false;
    return !m_isLoading;
}

// MARK: Published state

void ProactiveCoordinator::speakSummary(const QString &text) const
{
    if (m_speakSummary)
        m_speakSummary(text);
}

void ProactiveCoordinator::stopSummarySpeech() const
{
    if (m_stopSummarySpeech)
        m_stopSummarySpeech();
}

void ProactiveCoordinator::setCurrent(const std::optional<ProactiveCandidate> &card)
{
    if (sameCard(m_current, card))
        return;
    m_current = card;
    Q_EMIT currentChanged();
}

void ProactiveCoordinator::setAgenda(const QList<ProactiveAgendaRow> &rows)
{
    if (m_agenda == rows)
        return;
    m_agenda = rows;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setCountdownValues(double progress, double remaining)
{
    m_countdown->setValues(progress, remaining);
}

void ProactiveCoordinator::setMailStatus(const QString &status)
{
    if (m_mailStatus == status)
        return;
    m_mailStatus = status;
    Q_EMIT statusChanged();
}

void ProactiveCoordinator::setCalendarStatus(const QString &status)
{
    if (m_calendarStatus == status)
        return;
    m_calendarStatus = status;
    Q_EMIT statusChanged();
}

void ProactiveCoordinator::setResult(const std::optional<QString> &result)
{
    if (m_result == result)
        return;
    m_result = result;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setReplyDraft(const std::optional<EmailComposePayload> &draft)
{
    if (m_replyDraft == draft)
        return;
    m_replyDraft = draft;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setDraftingReply(bool drafting)
{
    if (m_isDraftingReply == drafting)
        return;
    m_isDraftingReply = drafting;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setAskListening(bool listening)
{
    if (m_isAskListening == listening)
        return;
    m_isAskListening = listening;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setActionError(const std::optional<QString> &error)
{
    if (m_actionError == error)
        return;
    m_actionError = error;
    Q_EMIT cardStateChanged();
}

ProactiveCardText::State ProactiveCoordinator::cardTextState() const
{
    ProactiveCardText::State state;
    state.card = m_current ? &*m_current : nullptr;
    state.result = &m_result;
    state.agendaRows = m_agenda.size();
    state.hasReplyDraft = m_replyDraft.has_value();
    state.isLoading = m_isLoading;
    state.isDraftingReply = m_isDraftingReply;
    state.hasActionError = m_actionError.has_value();
    state.canRerollResult = canRerollResult();
    if (m_defaults) {
        state.responseFontSize = m_defaults->doubleValue(QStringLiteral("Tessaline.responseFontSize"));
        state.responseFont = m_defaults->stringValue(QStringLiteral("Tessaline.responseFont")).value_or(QString());
    }
    if (m_notetaker)
        state.notetakerAnswer = m_notetaker->answer();
    if (m_weekAheadBrief)
        state.weekAhead = ProactiveCardText::State::WeekAhead{m_weekAheadBrief->failed, m_weekAheadBrief->events.size(),
                                                              m_weekAheadBrief->mails.size()};
    return state;
}

QString ProactiveCoordinator::promptTitle() const
{
    return ProactiveCardText::promptTitle(cardTextState());
}

QString ProactiveCoordinator::promptDetail() const
{
    return ProactiveCardText::promptDetail(cardTextState());
}

QString ProactiveCoordinator::primaryTitle() const
{
    return ProactiveCardText::primaryTitle(cardTextState());
}

double ProactiveCoordinator::summaryHeight() const
{
    return ProactiveCardText::summaryHeight(cardTextState(), *m_measure);
}

double ProactiveCoordinator::notetakerLiveBody() const
{
    return ProactiveCardText::notetakerLiveBody(cardTextState(), *m_measure);
}

double ProactiveCoordinator::contentHeight() const
{
    return ProactiveCardText::contentHeight(cardTextState(), *m_measure);
}

void ProactiveCoordinator::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    Q_EMIT hoveredChanged();
}

void ProactiveCoordinator::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    Q_EMIT focusedChanged();
}

} // namespace Tessaline
