#pragma once

#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"
#include "Tessaline/Features/Proactive/Model/ProactivePolicies.h"
#include "Tessaline/Features/Proactive/ProactiveStoredRecord.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

namespace Tessaline {

// Tessaline's own cards and the records that pace them: the waiting update
// (its reminder under `updateReminderKey`), the feedback ask (under
// `feedbackAskKey`; a sent feedback note ends the asks) and the weekly recap
// of dictation (the week's baseline of the dictation totals under
// `recapKey`). Each producer answers the card due now, if any, and keeps
// its record. The preference store must outlive it.
class ProactiveAppCards
{
public:
    static inline const QString updateReminderKey = QStringLiteral("Tessaline.proactive.updateReminder");
    static inline const QString feedbackAskKey = QStringLiteral("Tessaline.proactive.feedbackAsk");
    static inline const QString recapKey = QStringLiteral("Tessaline.proactive.recap");
    static inline const QString feedbackSentKey = QStringLiteral("Tessaline.feedback.sent");
    static inline const QString dictatedWordsKey = QStringLiteral("Tessaline.brackwelDictatedWords");
    static inline const QString savedSecondsKey = QStringLiteral("Tessaline.brackwelSavedSeconds");

    explicit ProactiveAppCards(Preferences *defaults);

    // The card of the update waiting to be installed (its version and when
    // it was found), when its reminder is due.
    [[nodiscard]] std::optional<ProactiveCandidate>
    updateCard(const std::optional<std::pair<QString, QDateTime>> &update, const QDateTime &now) const;
    // The feedback ask when it is due at `hour`; the first call only notes
    // the installation time.
    [[nodiscard]] std::optional<ProactiveCandidate> feedbackCard(const QDateTime &now, qint64 hour);
    // Last week's dictation once the week changed, from 9:00 on, when at
    // least 100 words were dictated since the baseline; the baseline moves
    // to the new week otherwise. `today` is the day key of `now`.
    [[nodiscard]] std::optional<ProactiveCandidate> recapCard(const QDateTime &now, const CalendarDates &dates,
                                                              const QString &today);
    // The new week's baseline from the dictation totals now (a recap was shown).
    void takeRecapBaseline(const QString &week);

    [[nodiscard]] UpdateReminderPolicy updatePolicy() const;
    void setUpdatePolicy(const UpdateReminderPolicy &policy);
    [[nodiscard]] FeedbackAskPolicy feedbackPolicy() const;
    void setFeedbackPolicy(const FeedbackAskPolicy &policy);
    [[nodiscard]] WeeklyRecapState recapState() const;
    void setRecapState(const WeeklyRecapState &state);

private:
    Preferences *m_defaults = nullptr;
    mutable std::optional<ProactiveDecodedRecord<UpdateReminderPolicy>> m_updateRecord;
    mutable std::optional<ProactiveDecodedRecord<FeedbackAskPolicy>> m_feedbackRecord;
    mutable std::optional<ProactiveDecodedRecord<WeeklyRecapState>> m_recapRecord;
    // The week key of the day key it was made for (it changes with the day at most).
    QString m_weekKeyDay;
    QString m_weekKey;
};

} // namespace Tessaline
