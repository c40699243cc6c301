#include "Tessaline/Features/Proactive/ProactiveAppCards.h"

#include "Tessaline/Features/Proactive/ProactiveEngineSupport.h"

#include <algorithm>
#include <cmath>

namespace Tessaline {

using namespace ProactiveEngine;

ProactiveAppCards::ProactiveAppCards(Preferences *defaults) : m_defaults(defaults) {}

UpdateReminderPolicy ProactiveAppCards::updatePolicy() const
{
    return proactiveStoredRecord(m_defaults, updateReminderKey, m_updateRecord);
}

void ProactiveAppCards::setUpdatePolicy(const UpdateReminderPolicy &policy)
{
    m_defaults->setValue(updateReminderKey, policy.toJson());
}

FeedbackAskPolicy ProactiveAppCards::feedbackPolicy() const
{
    return proactiveStoredRecord(m_defaults, feedbackAskKey, m_feedbackRecord);
}

void ProactiveAppCards::setFeedbackPolicy(const FeedbackAskPolicy &policy)
{
    m_defaults->setValue(feedbackAskKey, policy.toJson());
}

WeeklyRecapState ProactiveAppCards::recapState() const
{
    return proactiveStoredRecord(m_defaults, recapKey, m_recapRecord);
}

void ProactiveAppCards::setRecapState(const WeeklyRecapState &state)
{
    m_defaults->setValue(recapKey, state.toJson());
}

void ProactiveAppCards::takeRecapBaseline(const QString &week)
{
    setRecapState({week, m_defaults->integerValue(dictatedWordsKey), m_defaults->doubleValue(savedSecondsKey)});
}

std::optional<ProactiveCandidate>
ProactiveAppCards::updateCard(const std::optional<std::pair<QString, QDateTime>> &update, const QDateTime &now) const
{
    if (!update)
        return std::nullopt;
    if (!updatePolicy().isDue(update->first, update->second, now))
        return std::nullopt;
    return plainCandidate(QStringLiteral("update:") + update->first, ProactiveKind::update, QStringLiteral("Tessaline"),
                          QStringLiteral("Tessaline ") + update->first + QStringLiteral(" is ready"),
                          QStringLiteral("A new update is available. Install it now?"), now.addSecs(900));
}

std::optional<ProactiveCandidate> ProactiveAppCards::feedbackCard(const QDateTime &now, qint64 hour)
{
    FeedbackAskPolicy policy = feedbackPolicy();
    if (!policy.installedAt) {
        policy.installedAt = now;
        setFeedbackPolicy(policy);
        return std::nullopt;
    }
    if (!policy.done && m_defaults->boolValue(feedbackSentKey)) {
        policy.done = true;
        setFeedbackPolicy(policy);
    }
    if (!policy.isDue(now, hour))
        return std::nullopt;
    QString title;
    QString detail;
    switch (policy.asked) {
    case 0:
        title = QStringLiteral("How's Tessaline treating you?");
        detail = QStringLiteral("Your feedback shapes what we build next. Got a minute?");
        break;
    case 1:
        title = QStringLiteral("Got a minute for us?");
        detail = QStringLiteral("Tell us what you love, what bugs you, or what's missing.");
        break;
    case 2:
        title = QStringLiteral("We'd love to hear from you");
        detail = QStringLiteral("Even one line helps us make Tessaline better for you.");
        break;
    default:
        title = QStringLiteral("One last ask from us");
        detail = QStringLiteral("What's one thing Tessaline should do better? We read every note.");
        break;
    }
    return plainCandidate(QStringLiteral("feedback:") + QString::number(policy.asked), ProactiveKind::feedback,
                          QStringLiteral("Tessaline"), title, detail, now.addSecs(900));
}

std::optional<ProactiveCandidate> ProactiveAppCards::recapCard(const QDateTime &now, const CalendarDates &dates,
                                                               const QString &today)
{
    // The week key changes with the day at most.
    if (m_weekKeyDay != today) {
        m_weekKeyDay = today;
        m_weekKey = dates.weekKey(now);
    }
    const QString week = m_weekKey;
    const qint64 words = m_defaults->integerValue(dictatedWordsKey);
    const double seconds = m_defaults->doubleValue(savedSecondsKey);
    const WeeklyRecapState baseline = recapState();
    if (baseline.weekStart == week)
        return std::nullopt;
    if (baseline.weekStart.isEmpty()) {
        setRecapState({week, words, seconds});
        return std::nullopt;
    }
    if (dates.hour(now) < 9)
        return std::nullopt;
    const qint64 delta = words - baseline.words;
    if (delta < 100) {
        setRecapState({week, words, seconds});
        return std::nullopt;
    }
    const qint64 minutes = std::max<qint64>(qint64(std::round((seconds - baseline.savedSeconds) / 60.0)), 1);
    ProactiveCandidate card = plainCandidate(
        QStringLiteral("recap:") + week, ProactiveKind::recap, QStringLiteral("Brackwel"),
        QStringLiteral("Last week with Brackwel"),
        QStringLiteral("You dictated ") + dates.grouped(delta) + QStringLiteral(" words and saved about ")
            + QString::number(minutes) + QStringLiteral(" minutes."),
        now.addSecs(14400));
    card.recap = ProactiveRecapStats{delta, minutes};
    return card;
}

} // namespace Tessaline
