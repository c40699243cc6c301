#pragma once

#include "Platform/CalendarStore.h"
#include "Tessaline/Features/Calendar/CalendarEventTiming.h"
#include "Tessaline/Features/Calendar/ServiceFailure.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class Clock;

// The application's one way to the user's calendars: the assistant's
// calendar tools and the conversation's draft card read and write events
// through it. Every operation asks the store afresh; nothing is cached.
// Writes answer with one sentence for the user and never fail towards the
// caller; each acts on one occurrence only.
//
// An occurrence is named by its occurrence identifier: the event's
// identifier, "|" and its start in whole seconds since 1970 (UTC).
//
// The access rule comes first in every event operation: full access is
// granted; while undecided the store asks once; otherwise not granted.
// The store's files are read and written on a worker thread; the service
// itself is used from the main thread.
class CalendarService
{
public:
    // One upcoming occurrence as listed for the model.
    struct EventSummary
    {
        // The occurrence identifier; "event-" and the position in the list
        // for an event the store cannot name.
        QString id;
        // "Untitled" when the event has none.
        QString title;
        // "EEE d MMM" of the start.
        QString day;
        // "All day", or "HH:mm" of the start with "–" and "HH:mm" of the end
        // when there is one.
        QString time;
        std::optional<QString> calendar;
        QDateTime start;
        friend bool operator==(const EventSummary &, const EventSummary &) = default;
    };

    // One occurrence in full.
    struct EventDetails
    {
        QString id;
        QString title;
        QDateTime start;
        // An hour after the start when the event has no end.
        QDateTime end;
        QString notes;
        // "Calendar" when the event has none.
        QString calendar;
        bool isAllDay = false;
        bool repeats = false;
        friend bool operator==(const EventDetails &, const EventDetails &) = default;
    };

    // An occurrence identifier read back: the identifier and, when the text
    // ends in "|" and a decimal integer, the start.
    struct ParsedOccurrenceID
    {
        QString identifier;
        std::optional<QDateTime> start;
        friend bool operator==(const ParsedOccurrenceID &, const ParsedOccurrenceID &) = default;
    };

    // At most this many events are listed, over at most this many days.
    static constexpr int maximumListedEvents = 25;
    static constexpr int maximumListedDays = 30;

    // `currentTimeZone` is the user's zone for reading and showing times
    // (the system's when absent); `clock` gives "now" (the system's time
    // when absent).
    explicit CalendarService(std::shared_ptr<Platform::CalendarStore> store,
                             std::function<QTimeZone()> currentTimeZone = {}, const Clock *clock = nullptr);

    [[nodiscard]] Platform::CalendarStore &store() const { return *m_store; }
    [[nodiscard]] QTimeZone currentTimeZone() const { return m_currentTimeZone(); }

    // Full access is granted now; never asks.
    [[nodiscard]] bool hasFullAccess() const;
    // Full access is granted; asks while undecided.
    [[nodiscard]] QCoro::Task<bool> requestAccess();

    // The title of the calendar new events go to; nothing without full
    // access (never asks) or without such a calendar.
    [[nodiscard]] std::optional<QString> defaultCalendarName() const;

    // The occurrences of the next `days` days (clamped to 1…30, added as
    // calendar days in the user's zone) over all calendars, ongoing ones
    // included, earliest first (a stable sort), at most 25.
    [[nodiscard]] QCoro::Task<std::expected<QList<EventSummary>, ServiceFailure>> upcomingEventsDetailed(int days);
    // The listing for the model, naming `days` as given.
    [[nodiscard]] static QString describe(const QList<EventSummary> &events, int days);

    // The occurrence in full, or the sentence saying why not.
    [[nodiscard]] QCoro::Task<std::expected<EventDetails, ServiceFailure>> details(QString occurrenceID);

    [[nodiscard]] static QString occurrenceID(const QString &identifier, const QDateTime &start);
    // Nothing for an event the store cannot name.
    [[nodiscard]] static std::optional<QString> occurrenceID(const Platform::CalendarStore::Event &event);
    [[nodiscard]] static ParsedOccurrenceID parseOccurrenceID(const QString &text);

    // The titles of the calendars new events may go to: the default one
    // first, then by title (locale-aware, ignoring case), each title once
    // ignoring case. Empty without full access (never asks).
    [[nodiscard]] QCoro::Task<QStringList> writableCalendars();

    // A new event from the texts, read in the current time zone, in the
    // calendar named (ignoring case) or the default one. "Created "<title>"
    // on Mon 26 Oct, 06:00." or the sentence of the first failure.
    [[nodiscard]] QCoro::Task<QString> createEvent(QString title, QString startString,
                                                   std::optional<QString> endString, std::optional<QString> notes,
                                                   std::optional<QString> calendar);
    // Changes the one occurrence: title, times, notes (absent: none) and,
    // when a calendar other than its own is named, its calendar.
    // "Updated "<title>" to Mon 26 Oct, 06:00." or the first failure.
    [[nodiscard]] QCoro::Task<QString> updateEvent(QString id, QString title, QString startString,
                                                   std::optional<QString> endString, std::optional<QString> notes,
                                                   std::optional<QString> calendar);
    // Removes the one occurrence. "Deleted "<title>"." or the first failure.
    [[nodiscard]] QCoro::Task<QString> deleteEvent(QString id);

    // The sentence of a reading operation without access.
    [[nodiscard]] static QString accessNotGrantedSentence();

private:
    [[nodiscard]] QDateTime now() const;

    std::shared_ptr<Platform::CalendarStore> m_store;
    std::function<QTimeZone()> m_currentTimeZone;
    const Clock *m_clock;
};

} // namespace Tessaline
