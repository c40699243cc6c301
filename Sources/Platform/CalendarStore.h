#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <functional>
#include <optional>

namespace Tessaline::Platform {

// The user's event calendars as the system keeps them, and whether Tessaline
// may use them. The access calls belong to the main thread; everything else
// may run on a worker thread. On the main thread, calendars() and
// defaultCalendarForNewEvents() answer at once, and events are read with
// eventsAsync().
//
// Occurrences: a repeating event is listed once per occurrence; the
// occurrences of one event share its identifier and differ in their start.
// Times without a zone of their own (floating times and all-day dates) are
// read in the `localZone` the caller gives.
class CalendarStore
{
public:
    enum class AuthorizationStatus { notDetermined, restricted, denied, fullAccess, writeOnly };

    struct Calendar
    {
        enum class Type { local, subscription, birthday };

        // Stable within the store (on Linux the calendar's file name).
        QString identifier;
        QString title;
        bool allowsContentModifications = false;
        Type type = Type::local;
        // The title of the account the calendar belongs to; empty for a
        // calendar of no account (every calendar of a folder store).
        QString sourceTitle;
        // The colour the desktop shows the calendar in ("#3584e4"); empty
        // when it has none.
        QString color;
        friend bool operator==(const Calendar &, const Calendar &) = default;
    };

    struct NewEvent
    {
        QString title;
        QDateTime start;
        QDateTime end;
        std::optional<QString> notes;
        // The user's zone, which the event is written in as calendar
        // programs write a new one (UTC when invalid).
        QTimeZone timeZone;
    };

    // Someone taking part in an event, or its organiser.
    struct Participant
    {
        enum class Type { unknown, person, room, resource, group };
        enum class Status { unknown, pending, accepted, declined, tentative, delegated, completed, inProcess };

        std::optional<QString> name;
        // The address as written ("mailto:someone@example.com").
        QString url;
        Type type = Type::person;
        // Pending when the event does not say.
        Status status = Status::pending;
        friend bool operator==(const Participant &, const Participant &) = default;
    };

    // One occurrence of an event.
    struct Event
    {
        enum class Status { none, tentative, confirmed, cancelled };

        // The event's identifier, shared by all its occurrences; absent for
        // an event the store cannot name again.
        std::optional<QString> identifier;
        std::optional<QString> title;
        QDateTime start;
        std::optional<QDateTime> end;
        bool isAllDay = false;
        std::optional<QString> notes;
        std::optional<Calendar> calendar;
        // The event repeats (this occurrence is one of its series).
        bool hasRecurrenceRules = false;
        // Where the occurrence stands in its series: its start as the series
        // gives it, before any change to this occurrence alone. Absent for an
        // event that does not repeat.
        std::optional<QDateTime> occurrenceDate;
        Status status = Status::none;
        QList<Participant> attendees;
        std::optional<Participant> organizer;
        // The identifier the copies of the event elsewhere share (the
        // iCalendar UID).
        std::optional<QString> externalIdentifier;
        // The event's own link, as written.
        std::optional<QString> url;
        std::optional<QString> location;
        friend bool operator==(const Event &, const Event &) = default;
    };

    // What a change of one occurrence sets.
    struct EventChange
    {
        QString title;
        QDateTime start;
        QDateTime end;
        // Absent: the occurrence has no notes afterwards.
        std::optional<QString> notes;
        // The calendar the occurrence moves to; absent: it stays.
        std::optional<QString> calendarIdentifier;
    };

    virtual ~CalendarStore() = default;

    [[nodiscard]] virtual AuthorizationStatus authorizationStatus() const = 0;
    // Asks the user for full access while undecided; the answer (false on
    // any failure) is remembered.
    [[nodiscard]] virtual QCoro::Task<bool> requestFullAccess() = 0;
    // The event calendars, in the store's order.
    [[nodiscard]] virtual QList<Calendar> calendars() const = 0;
    [[nodiscard]] virtual std::optional<Calendar> defaultCalendarForNewEvents() const = 0;
    // Saves one new event into the calendar and commits at once; the
    // failure is the store's reason.
    [[nodiscard]] virtual std::expected<void, QString> save(const NewEvent &event, const QString &calendarIdentifier) = 0;

    // The occurrences of all calendars (read-only ones included) that
    // overlap [from, to), ongoing ones included, in the store's order.
    [[nodiscard]] virtual QList<Event> events(const QDateTime &from, const QDateTime &to,
                                              const QTimeZone &localZone) const = 0;
    // events(), for a caller on the main thread: a store whose reading
    // waits on another process reads on a worker thread and resumes the
    // caller on its own; the others read at once (the task is then done
    // when it is returned).
    [[nodiscard]] virtual QCoro::Task<QList<Event>> eventsAsync(QDateTime from, QDateTime to, QTimeZone localZone) const
    {
        co_return events(from, to, localZone);
    }
    // The event with this identifier (its first occurrence), or nothing.
    [[nodiscard]] virtual std::optional<Event> event(const QString &identifier, const QTimeZone &localZone) const = 0;
    // Changes this one occurrence (the rest of its series stays as it was)
    // and commits at once; the failure is the store's reason. The new times
    // keep the zone the occurrence's were written in; times that had none
    // of their own (an all-day event given hours) take `localZone`.
    [[nodiscard]] virtual std::expected<void, QString> save(const Event &occurrence, const EventChange &change,
                                                            const QTimeZone &localZone) = 0;
    // Removes this one occurrence and commits at once.
    [[nodiscard]] virtual std::expected<void, QString> remove(const Event &occurrence, const QTimeZone &localZone) = 0;

    // Calls `handler` on the main thread once after the calendars changed
    // (a burst of changes is told once); one handler at a time, an empty
    // one stops the watch. A store that cannot tell never calls it.
    virtual void watchChanges(std::function<void()> handler) { static_cast<void>(handler); }
};

} // namespace Tessaline::Platform
