#pragma once

#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"
#include "Tessaline/Features/Proactive/Model/ProactiveKind.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tessaline {

// What a smart-card detector found: the card to offer, before the engine
// gives it its source.
struct ProactiveCardSpec
{
    QString id;
    ProactiveKind kind = ProactiveKind::focus;
    QString title;
    QString detail;
    QDateTime expires;
    QList<ProactiveEvent> events;
    QStringList covers;
    friend bool operator==(const ProactiveCardSpec &, const ProactiveCardSpec &) = default;
};

// A stretch of time: [start, start + seconds).
struct ProactiveInterval
{
    QDateTime start;
    QDateTime end;
    friend bool operator==(const ProactiveInterval &, const ProactiveInterval &) = default;
};

// Two free hours on a busy working day, offered for focus.
namespace FocusFinder {

inline constexpr qint64 slotSeconds = 7200;

// Sought from 08:00 to 14:59 only, on a day of two timed events or more; the
// block starts at the next half hour at least 15 minutes ahead, after the
// meetings that hold it up, and ends by 18:00.
[[nodiscard]] std::optional<ProactiveInterval> slot(const QList<ProactiveEvent> &events, const QDateTime &now,
                                                    const CalendarDates &calendar);
[[nodiscard]] ProactiveCardSpec card(const ProactiveInterval &slot, const QDateTime &now, const CalendarDates &calendar);

} // namespace FocusFinder

// Calendar trouble ahead: meetings that overlap, invitations not answered,
// meetings of the user's without a video link.
namespace CalendarTidy {

// "today at 9:00 AM", "tomorrow at 9:00 AM", else "Mon at 9:00 AM".
[[nodiscard]] QString when(const QDateTime &date, const QDateTime &now, const CalendarDates &calendar);
// Conflicts in pair order, then at most one invitation card, then the
// missing-video cards in event order; ids in `shown` are left out.
[[nodiscard]] QList<ProactiveCardSpec> cards(const QList<ProactiveEvent> &events, const QDateTime &now,
                                             const QSet<QString> &shown, const CalendarDates &calendar);

} // namespace CalendarTidy

} // namespace Tessaline
