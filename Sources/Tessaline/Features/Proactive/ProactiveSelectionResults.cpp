// Cards that hold a result written from the user's selection: replacing
// the selection, another version, copying it and asking about it.
#include "Tessaline/Features/Proactive/ProactiveSelectionResults.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Features/Proactive/ProactiveAskVoice.h"

namespace Tessaline {

namespace {

QCoro::Task<void> replacing(QPointer<ProactiveSelectionResults> self, ProactiveSelectionResults::Replace action,
                            std::function<std::optional<QString>()> shownCardID, std::shared_ptr<bool> cancelled,
                            QString cardID, QString text)
{
    // The action is the caller's, and a dismissal clears it while it runs:
    // this copy keeps what it captured alive until it is done.
    auto replace = action(text);
    const bool replaced = co_await std::move(replace);
    if (!self || *cancelled || shownCardID() != cardID)
        co_return;
    self->finishReplace(replaced);
}

QCoro::Task<void> rewritingAgain(QPointer<ProactiveSelectionResults> self, ProactiveSelectionResults::Rewrite action,
                                 std::function<std::optional<QString>()> shownCardID, std::shared_ptr<bool> cancelled,
                                 QString cardID, QString previous)
{
    auto again = action(previous);
    const std::expected<QString, QString> written = co_await std::move(again);
    if (!self || *cancelled || shownCardID() != cardID)
        co_return;
    self->finishReroll(written);
}

} // namespace

ProactiveSelectionResults::ProactiveSelectionResults(Hooks hooks, ProductAnalytics *analytics,
                                                     ProactiveAskVoice *askVoice, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_analytics(analytics), m_askVoice(askVoice)
{
}

void ProactiveSelectionResults::setRerolling(bool rerolling)
{
    if (m_isRerolling == rerolling)
        return;
    m_isRerolling = rerolling;
    m_hooks.changed();
}

void ProactiveSelectionResults::setReplacing(bool replacing)
{
    if (m_isReplacing == replacing)
        return;
    m_isReplacing = replacing;
    m_hooks.changed();
}

void ProactiveSelectionResults::reset()
{
    setRerolling(false);
    setReplacing(false);
}

void ProactiveSelectionResults::track(const QString &action) const
{
    if (m_analytics)
        m_analytics->track(AnalyticsEvent::resultActionUsed,
                           {{AnalyticsField::feature, AnalyticsValue::category(QStringLiteral("agent"))},
                            {AnalyticsField::action, AnalyticsValue::category(action)}});
}

void ProactiveSelectionResults::replace(const Replace &action)
{
    const auto result = m_hooks.shownResult();
    if (!result || !action || m_isReplacing || m_isRerolling)
        return;
    const auto cardID = m_hooks.shownCardID();
    setReplacing(true);
    m_hooks.setActionError(std::nullopt);
    const auto cancelled = m_hooks.beginAction();
    replacing(this, action, m_hooks.shownCardID, cancelled, cardID.value_or(QString()), *result);
}

void ProactiveSelectionResults::finishReplace(bool replaced)
{
    setReplacing(false);
    track(replaced ? QStringLiteral("replace") : QStringLiteral("replace_failed"));
    if (replaced)
        m_hooks.dismiss(true);
    else
        m_hooks.setActionError(
            QStringLiteral("Couldn't find the selected text. Select it again, then press Replace text."));
}

void ProactiveSelectionResults::reroll(const Rewrite &action)
{
    const auto result = m_hooks.shownResult();
    if (!result || !action || m_isRerolling || m_isReplacing)
        return;
    const auto cardID = m_hooks.shownCardID();
    setRerolling(true);
    m_hooks.setActionError(std::nullopt);
    const auto cancelled = m_hooks.beginAction();
    rewritingAgain(this, action, m_hooks.shownCardID, cancelled, cardID.value_or(QString()), *result);
}

void ProactiveSelectionResults::finishReroll(const std::expected<QString, QString> &written)
{
    setRerolling(false);
    if (!written) {
        m_hooks.setActionError(written.error());
        return;
    }
    const QString text = written->trimmed();
    if (text.isEmpty())
        m_hooks.setActionError(QStringLiteral("Something went wrong. Try relaunching the app."));
    else
        m_hooks.setResult(text);
    track(QStringLiteral("rewrite_again"));
}

void ProactiveSelectionResults::copy(Platform::Pasteboard &board)
{
    const auto result = m_hooks.shownResult();
    if (!result)
        return;
    board.clear();
    board.setText(*result);
    track(QStringLiteral("copy"));
}

void ProactiveSelectionResults::ask(const Ask &action)
{
    if (m_askVoice->isListening()) {
        m_askVoice->stop();
        return;
    }
    if (!m_hooks.shownResult() || !action)
        return;
    const QString cardID = m_hooks.shownCardID().value_or(QString());
    track(QStringLiteral("ask"));
    m_hooks.stopSummarySpeech();
    const QPointer<ProactiveSelectionResults> self(this);
    m_askVoice->start([self, action, cardID](const QString &question) {
        if (!self || self->m_hooks.shownCardID() != cardID)
            return;
        self->m_hooks.dismiss(false);
        action(question);
    });
}

} // namespace Tessaline
