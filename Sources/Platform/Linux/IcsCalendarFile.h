#pragma once

#include "Platform/CalendarStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <expected>
#include <memory>
#include <optional>

namespace Tessaline::Platform {

// One calendar file: a VCALENDAR read through libical, its events expanded
// into occurrences and changed one occurrence at a time.
//
// A series is a VEVENT with RRULE or RDATE (its master), the instances those
// give from DTSTART on, less its EXDATEs; a VEVENT of the same UID with a
// RECURRENCE-ID replaces the instance it names (an override). Times carry
// their zone: UTC, a TZID of the file's VTIMEZONEs or of the system's zone
// database, or none (floating times and all-day dates, read in the caller's
// local zone). An event's identifier is the calendar's identifier, "/" and
// its UID.
class IcsCalendarFile
{
public:
    using Calendar = CalendarStore::Calendar;
    using Event = CalendarStore::Event;
    using EventChange = CalendarStore::EventChange;

    // At most this many instances of one recurrence rule are walked per
    // question, and at most this many steps of a rule that steps by days or
    // less, so a rule that never ends (or one that repeats every second)
    // cannot hold a reader up.
    static constexpr int maximumInstancesPerRule = 100000;

    // The file's one VCALENDAR; nothing when the bytes hold anything else
    // or anything libical reports as an error.
    [[nodiscard]] static std::optional<IcsCalendarFile> parse(const QByteArray &bytes);

    IcsCalendarFile(IcsCalendarFile &&) noexcept;
    IcsCalendarFile &operator=(IcsCalendarFile &&) noexcept;
    ~IcsCalendarFile();

    // "X-WR-CALNAME"; empty when the file has none.
    [[nodiscard]] QString title() const;
    // The components the VCALENDAR holds itself (events, time zones and
    // the rest; not their alarms).
    [[nodiscard]] int componentCount() const;

    // The occurrences that overlap [from, to), ongoing ones included: the
    // file's events in file order, each series in the order of its starts.
    [[nodiscard]] QList<Event> occurrences(const QDateTime &from, const QDateTime &to, const QTimeZone &localZone,
                                           const Calendar &calendar) const;
    // The first occurrence of the event with this UID, or nothing.
    [[nodiscard]] std::optional<Event> firstOccurrence(const QString &uid, const QTimeZone &localZone,
                                                       const Calendar &calendar) const;
    [[nodiscard]] bool containsUid(const QString &uid) const;

    // A new VEVENT with the given UID; times in the event's zone, which the
    // file then defines.
    [[nodiscard]] std::expected<void, QString> addEvent(const QString &uid, const CalendarStore::NewEvent &event,
                                                        const QDateTime &now);
    // Changes one occurrence in place: a plain event is edited, one
    // occurrence of a series gets (or changes) its override; the new times
    // are written in the zones the old ones were (ICalEvents::applyChange).
    // The change's calendar is not read here.
    [[nodiscard]] std::expected<void, QString> change(const QString &uid, const std::optional<QDateTime> &occurrenceDate,
                                                      const EventChange &change, const QTimeZone &localZone,
                                                      const QDateTime &now);
    // Writes the occurrence, changed, into `target` as an event of its own:
    // a plain event keeps its UID unless the target has it already; an
    // occurrence of a series leaves it under `newUid`. Its zones' definitions
    // go along.
    [[nodiscard]] std::expected<void, QString> copyInto(IcsCalendarFile &target, const QString &uid,
                                                        const std::optional<QDateTime> &occurrenceDate,
                                                        const EventChange &change, const QString &newUid,
                                                        const QTimeZone &localZone, const QDateTime &now) const;
    // Removes one occurrence: a plain event goes; an occurrence of a series
    // gets an EXDATE and loses its override.
    [[nodiscard]] std::expected<void, QString> remove(const QString &uid, const std::optional<QDateTime> &occurrenceDate,
                                                      const QTimeZone &localZone);

    // The whole calendar as iCalendar text.
    [[nodiscard]] QByteArray serialize() const;

    // The reason given when the event named is no longer in the file.
    [[nodiscard]] static QString missingEventReason();
    // The reason given for a time outside the years a file can hold (1 to
    // 3000).
    [[nodiscard]] static QString unstorableDateReason();

private:
    struct Root;
    explicit IcsCalendarFile(std::unique_ptr<Root> root);
    std::unique_ptr<Root> m_root;
};

} // namespace Tessaline::Platform
