#pragma once

#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace Tessaline {

// The built overview of the coming week: how many meetings lie ahead and
// how many pairs of them collide, the next few meetings and the mails worth
// a reply. `failed` when every source read for it failed.
struct WeekAheadBrief
{
    int meetingCount = 0;
    int overlaps = 0;
    QList<ProactiveEvent> events;
    QList<ProactiveMail> mails;
    bool failed = false;
    friend bool operator==(const WeekAheadBrief &, const WeekAheadBrief &) = default;
};

// One progress step of building the brief; a list holds each kind once.
struct WeekAheadStep
{
    enum class Kind { schedule, inbox, brief };
    enum class State { waiting, working, done };
    Kind kind = Kind::schedule;
    State state = State::waiting;

    [[nodiscard]] static QString rawValue(Kind kind);
    [[nodiscard]] static std::optional<Kind> kindFromRawValue(const QString &text);
    [[nodiscard]] QString id() const { return rawValue(kind); }
    friend bool operator==(const WeekAheadStep &, const WeekAheadStep &) = default;
};

enum class WeekAheadPage { meetings, mail };

// What goes into the week-ahead brief and how it is worded. Pure; the
// patterns are compiled once and shared by every thread.
namespace WeekAhead {

// Gmail labels of mail that never asks for a reply.
[[nodiscard]] const QSet<QString> &noiseLabels();
// The timed events that have not ended at `now`, earliest start first
// (stable).
[[nodiscard]] QList<ProactiveEvent> upcoming(const QList<ProactiveEvent> &events, const QDateTime &now);
// Newest first, at most one per sender: the unread or important mails that
// a person may have written (no noise label, no automated sender).
[[nodiscard]] QList<ProactiveMail> candidates(const QList<ProactiveMail> &mails);
// At most `limit` candidates worth a reply: a known contact's unless bulk,
// an unknown sender's when it asks something and is not a transaction;
// known senders first, newest first within each.
[[nodiscard]] QList<ProactiveMail> worthAnswering(const QList<ProactiveMail> &mails, const QSet<QString> &knownContacts,
                                                  int limit);
// The brief in one sentence.
[[nodiscard]] QString summary(const WeekAheadBrief &brief);
// "Today", "Tomorrow", else the abbreviated weekday and the day of the
// month in the calendar's locale.
[[nodiscard]] QString dayLabel(const QDateTime &date, const QDateTime &now, const CalendarDates &calendar);

} // namespace WeekAhead

namespace WeekAheadLayout {

// The card's pages: the meetings when there are any, then the mails; none
// for a failed brief.
[[nodiscard]] QList<WeekAheadPage> pages(const WeekAheadBrief &brief);

} // namespace WeekAheadLayout

} // namespace Tessaline
