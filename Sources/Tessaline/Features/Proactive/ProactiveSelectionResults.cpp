// Cards that hold a result written from the user's selection: replacing
// the selection, another version, copying it and asking about it.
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

namespace {

QCoro::Task<void> replacing(QPointer<ProactiveCoordinator> self, std::shared_ptr<bool> cancelled, QString cardID,
                            QString text)
{
    // The action is the caller's, and a dismissal clears it while it runs:
    // this copy keeps what it captured alive until it is done.
    const auto action = self->replaceAction;
    auto replace = action(text);
    const bool replaced = co_await std::move(replace);
    if (!self || *cancelled || !self->current() || self->current()->id != cardID)
        co_return;
    self->finishReplace(replaced);
}

QCoro::Task<void> rewritingAgain(QPointer<ProactiveCoordinator> self, std::shared_ptr<bool> cancelled,
                                 QString cardID, QString previous)
{
    const auto action = self->rerollAction;
    auto again = action(previous);
    const std::expected<QString, QString> written = co_await std::move(again);
    if (!self || *cancelled || !self->current() || self->current()->id != cardID)
        co_return;
    self->finishReroll(written);
}

} // namespace

void ProactiveCoordinator::setRerolling(bool rerolling)
{
    if (m_isRerolling == rerolling)
        return;
    m_isRerolling = rerolling;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::setReplacing(bool replacing)
{
    if (m_isReplacing == replacing)
        return;
    m_isReplacing = replacing;
    Q_EMIT cardStateChanged();
}

void ProactiveCoordinator::trackResultAction(const QString &action) const
{
    if (m_analytics)
        m_analytics->track(AnalyticsEvent::resultActionUsed,
                           {{AnalyticsField::feature, AnalyticsValue::category(QStringLiteral("agent"))},
                            {AnalyticsField::action, AnalyticsValue::category(action)}});
}

void ProactiveCoordinator::replaceResult()
{
    if (!canReplaceResult() || m_isReplacing || m_isRerolling)
        return;
    setReplacing(true);
    setActionError(std::nullopt);
    cancel(m_actionTask);
    m_actionTask = std::make_shared<TaskToken>();
    auto cancelled = std::shared_ptr<bool>(m_actionTask, &m_actionTask->cancelled);
    replacing(this, cancelled, m_current->id, *m_result);
}

void ProactiveCoordinator::finishReplace(bool replaced)
{
    setReplacing(false);
    trackResultAction(replaced ? QStringLiteral("replace") : QStringLiteral("replace_failed"));
    if (replaced)
        dismiss(true);
    else
        setActionError(QStringLiteral("Couldn't find the selected text. Select it again, then press Replace text."));
}

void ProactiveCoordinator::rerollResult()
{
    if (!canRerollResult() || m_isRerolling || m_isReplacing)
        return;
    setRerolling(true);
    setActionError(std::nullopt);
    cancel(m_actionTask);
    m_actionTask = std::make_shared<TaskToken>();
    auto cancelled = std::shared_ptr<bool>(m_actionTask, &m_actionTask->cancelled);
    rewritingAgain(this, cancelled, m_current->id, *m_result);
}

void ProactiveCoordinator::finishReroll(const std::expected<QString, QString> &written)
{
    setRerolling(false);
    if (!written) {
        setActionError(written.error());
        return;
    }
    const QString text = written->trimmed();
    if (text.isEmpty())
        setActionError(QStringLiteral("Something went wrong. Try relaunching the app."));
    else
        setResult(text);
    trackResultAction(QStringLiteral("rewrite_again"));
}

void ProactiveCoordinator::copyResult(Platform::Pasteboard &board)
{
    if (!showsSelectionResult())
        return;
    board.clear();
    board.setText(*m_result);
    trackResultAction(QStringLiteral("copy"));
}

void ProactiveCoordinator::askAboutResult()
{
    if (m_askVoice->isListening()) {
        m_askVoice->stop();
        return;
    }
    if (!canAskAboutResult())
        return;
    const auto ask = askAction;
    const QString cardID = m_current->id;
    trackResultAction(QStringLiteral("ask"));
    stopSummarySpeech();
    const QPointer<ProactiveCoordinator> self(this);
    m_askVoice->start([self, ask, cardID](const QString &question) {
        if (!self || !self->m_current || self->m_current->id != cardID)
            return;
        self->dismiss(false);
        ask(question);
    });
}

} // namespace Tessaline
