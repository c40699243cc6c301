// Tessaline's own cards: the waiting update, the feedback ask and the
// weekly recap of dictation.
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

// MARK: Update, feedback and recap

UpdateReminderPolicy ProactiveCoordinator::updatePolicy() const
{
    return proactiveStoredRecord(m_defaults, updateReminderKey, m_updateRecord);
}

void ProactiveCoordinator::setUpdatePolicy(const UpdateReminderPolicy &policy)
{
    m_defaults->setValue(updateReminderKey, policy.toJson());
}

FeedbackAskPolicy ProactiveCoordinator::feedbackPolicy() const
{
    return proactiveStoredRecord(m_defaults, feedbackAskKey, m_feedbackRecord);
}

void ProactiveCoordinator::setFeedbackPolicy(const FeedbackAskPolicy &policy)
{
    m_defaults->setValue(feedbackAskKey, policy.toJson());
}

WeeklyRecapState ProactiveCoordinator::recapState() const
{
    return proactiveStoredRecord(m_defaults, recapKey, m_recapRecord);
}

void ProactiveCoordinator::setRecapState(const WeeklyRecapState &state)
{
    m_defaults->setValue(recapKey, state.toJson());
}

void ProactiveCoordinator::enqueueUpdate(const QDateTime &now)
{
    if (!availableUpdate)
        return;
    const auto update = availableUpdate();
    if (!update)
        return;
    if (!updatePolicy().isDue(update->first, update->second, now))
        return;
    enqueue(plainCandidate(QStringLiteral("update:") + update->first, ProactiveKind::update, QStringLiteral("Tessaline"),
                           QStringLiteral("Tessaline ") + update->first + QStringLiteral(" is ready"),
                           QStringLiteral("A new update is available. Install it now?"), now.addSecs(900)));
}

void ProactiveCoordinator::enqueueFeedback(const QDateTime &now)
{
    FeedbackAskPolicy policy = feedbackPolicy();
    if (!policy.installedAt) {
        policy.installedAt = now;
        setFeedbackPolicy(policy);
        return;
    }
    if (!policy.done && m_defaults->boolValue(feedbackSentKey)) {
        policy.done = true;
        setFeedbackPolicy(policy);
    }
    if (!policy.isDue(now, calendar().hour(now)))
        return;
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
    enqueue(plainCandidate(QStringLiteral("feedback:") + QString::number(policy.asked), ProactiveKind::feedback,
                           QStringLiteral("Tessaline"), title, detail, now.addSecs(900)));
}

void ProactiveCoordinator::enqueueRecap(const QDateTime &now)
{
    if (!switches().recapEnabled)
        return;
    const CalendarDates dates = calendar();
    // The week key changes with the day at most.
    const QString today = dayKey(now);
    if (m_weekKeyDay != today) {
        m_weekKeyDay = today;
        m_weekKey = dates.weekKey(now);
    }
    const QString week = m_weekKey;
    const qint64 words = m_defaults->integerValue(dictatedWordsKey);
    const double seconds = m_defaults->doubleValue(savedSecondsKey);
    const WeeklyRecapState baseline = recapState();
    if (baseline.weekStart == week)
        return;
    if (baseline.weekStart.isEmpty()) {
        setRecapState({week, words, seconds});
        return;
    }
    if (dates.hour(now) < 9)
        return;
    const qint64 delta = words - baseline.words;
    if (delta < 100) {
        setRecapState({week, words, seconds});
        return;
    }
    const qint64 minutes = std::max<qint64>(qint64(std::round((seconds - baseline.savedSeconds) / 60.0)), 1);
    ProactiveCandidate card = plainCandidate(
        QStringLiteral("recap:") + week, ProactiveKind::recap, QStringLiteral("Brackwel"),
        QStringLiteral("Last week with Brackwel"),
        QStringLiteral("You dictated ") + dates.grouped(delta) + QStringLiteral(" words and saved about ")
            + QString::number(minutes) + QStringLiteral(" minutes."),
        now.addSecs(14400));
    card.recap = ProactiveRecapStats{delta, minutes};
    enqueue(card);
}

} // namespace Tessaline
