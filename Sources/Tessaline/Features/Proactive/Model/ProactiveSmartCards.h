#pragma once

#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Core/TextPattern.h"
#include "Tessaline/Features/Proactive/Model/DateMentionDetector.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"
#include "Tessaline/Features/Proactive/Model/ProactiveKind.h"
#include "Tessaline/Features/Proactive/Model/ProactiveRecords.h"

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
// The first instant, at or after `now`, at which slot() of the same events
// and calendar may give another answer: the next local hour, the next change
// of the zone's offset, or the next time the block's earliest start moves on.
[[nodiscard]] QDateTime settledUntil(const QDateTime &now, const CalendarDates &calendar);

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
// The first instant, at or after `now`, at which cards() of the same events,
// shown ids and calendar may give another answer: the next edge of one of
// its lead windows, or the next local midnight. Before it every later time
// gives the answer of `now`.
[[nodiscard]] QDateTime settledUntil(const QList<ProactiveEvent> &events, const QDateTime &now,
                                     const CalendarDates &calendar);

} // namespace CalendarTidy

// Dated plans in new mail: a dinner on Friday at 7 pm becomes a card that
// offers to put it into the calendar.
namespace EmailDates {

// A time of day in the words of a mention ("7pm", "7:30 a.m.", "19:30").
[[nodiscard]] const TextPattern &timePattern();
// Marketing words: such a mail names no plan of the user's.
[[nodiscard]] const TextPattern &promotional();
// Words of a plan; only mails holding one are read for dates.
[[nodiscard]] const TextPattern &plans();
// Gmail labels of mail that is never read for dates.
[[nodiscard]] const QSet<QString> &noiseLabels();

// The first mention of "subject. snippet" more than an hour and less than
// 365 days ahead, titled by the subject without its reply and forward
// prefixes; nothing for marketing mail or without a detector.
[[nodiscard]] std::optional<Found> find(const QString &subject, const QString &snippet, const QDateTime &now,
                                        const DateDetector *detector, const CalendarDates &calendar);
// The same with the English detector of the user's calendar.
[[nodiscard]] std::optional<Found> find(const QString &subject, const QString &snippet, const QDateTime &now);
[[nodiscard]] ProactiveCardSpec card(const Found &found, const ProactiveMail &mail, const QDateTime &now,
                                     const CalendarDates &calendar);

} // namespace EmailDates

// Flights in airline booking mail: the reservations airlines embed as
// JSON-LD, and the check-in and departure cards they lead to.
namespace FlightBooking {

// A booking subject: booking words and no marketing words.
[[nodiscard]] bool isBooking(const QString &subject);
// The upcoming flights of the mail's "FlightReservation" blocks, one per
// flight key, by departure; malformed input only gives fewer.
[[nodiscard]] QList<ProactiveFlight> parse(const QString &html, const QString &messageID, const QString &threadID,
                                           const QDateTime &now);
// An internet date-time: full date, "T", hh:mm:ss with optional fractional
// seconds and a zone ("Z" or ±hh:mm), which is required.
[[nodiscard]] std::optional<QDateTime> internetDateTime(const QString &text);
// The check-in card from 24 to 3 hours before departure, then the departure
// reminder until 30 minutes before; nothing outside those or when shown.
[[nodiscard]] std::optional<ProactiveCardSpec> card(const ProactiveFlight &flight, const QDateTime &now,
                                                    const QSet<QString> &shown, const CalendarDates &calendar);

} // namespace FlightBooking

} // namespace Tessaline
