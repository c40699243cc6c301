#pragma once

#include "Platform/CalendarStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <libical/ical.h>

#include <optional>
#include <vector>

// What both calendar stores read from and write to a VEVENT the same way,
// on plain libical components: a folder of .ics files and Evolution Data
// Server keep their events as the same iCalendar, so one piece reads their
// participants and writes their new events and changes. Internal to
// IcsCalendarOccurrences/IcsCalendarFile and EdsCalendarComponents.
namespace Tessaline::Platform::ICalEvents {

QString textOf(const char *value);

// libical writes years 1 to 3000 only (others come out as a null time,
// which no reader takes back), so nothing outside is written; a day to
// spare on either side covers any zone.
bool isStorable(const QDateTime &instant);

std::vector<icalproperty *> propertiesOf(icalcomponent *component, icalproperty_kind kind);

void removeProperties(icalcomponent *component, icalproperty_kind kind);

icaltimetype utcTime(const QDateTime &instant);

icaltimetype dateOf(const QDate &date);

// Whether an event repeats by its own rules (RRULE or RDATE).
bool hasRules(icalcomponent *event);

// An ATTENDEE or ORGANIZER: its CN, address, CUTYPE and PARTSTAT (the
// defaults an event may leave out: an individual who has not answered).
CalendarStore::Participant participantOf(icalproperty *property, const char *address);

// The zone a date-time is written in: UTC ("…Z"), a zone its TZID names,
// or none (a floating time, which every reader takes in its own zone).
struct WrittenZone
{
    enum class Kind { utc, named, floating };
    Kind kind = Kind::utc;
    // A named zone: its TZID, and the rules that give its wall-clock time:
    // the calendar's own definition of it where there is one, else the
    // system's zone of that name.
    QByteArray tzid;
    icaltimezone *definition = nullptr;
    QTimeZone systemZone;
};

// The user's zone as new times are written in it: under its IANA name
// ("Europe/Berlin") with libical's rules for it, as calendar programs
// write a new event; UTC for UTC itself and for a zone libical does not
// know (one of a bare offset).
WrittenZone userZone(const QTimeZone &zone);

// The fields of `instant` in that zone; a floating time gets the wall-clock
// time of the local zone, in which it is read.
icaltimetype timeIn(const QDateTime &instant, const WrittenZone &zone, const QTimeZone &localZone);

// A DTSTART or DTEND (or any date-time property) at `instant`, written in
// that zone.
icalproperty *dateTimeProperty(icalproperty_kind kind, const QDateTime &instant, const WrittenZone &zone,
                               const QTimeZone &localZone);

// The TZIDs the times of an event name (start, end, recurrence, exclusions
// and extra dates), each once.
std::vector<QByteArray> tzidsOf(icalcomponent *event);

// A VTIMEZONE that defines `zone` under `tzid`, as calendar programs write
// one beside the times they write in a zone: a copy of `zone`'s own
// definition, under that TZID; the caller owns it.
icalcomponent *definitionUnder(icaltimezone *zone, const QByteArray &tzid);

// The definition of a zone of the system's database under its IANA name;
// nothing when libical does not know it.
icalcomponent *systemDefinition(const QByteArray &ianaId);

// A new VEVENT of that UID, stamped `now`, with the event's times written
// in `zone` (the user's), title and notes; the caller owns it. The zone's
// definition is the caller's to put beside it.
icalcomponent *newEvent(const QString &uid, const CalendarStore::NewEvent &event, const WrittenZone &zone,
                        const QDateTime &now);

bool isLocalMidnight(const QDateTime &instant, const QTimeZone &localZone);

// DTSTAMP and LAST-MODIFIED to `now`, SEQUENCE one up.
void stamp(icalcomponent *event, const QDateTime &now);

// The zones an event's start and end are written in now, for a change to
// write its times the same way; an absent one (a date, or no end) is the
// zone the change writes in where the event gives none.
struct EventZones
{
    std::optional<WrittenZone> start;
    std::optional<WrittenZone> end;
};

// Sets what a change sets. An all-day event stays all-day while the new
// times are whole days in the local zone. Otherwise the times are written
// in the zones the event's own start and end were written in, so that they
// keep their wall-clock time there; a start that was a date, or had no
// zone to read, takes `fallback` (the user's zone), an end without its own
// zone the start's.
void applyChange(icalcomponent *event, const CalendarStore::EventChange &change, const EventZones &zones,
                 const WrittenZone &fallback, const QTimeZone &localZone, const QDateTime &now);

// Drops what makes an event part of a series (its rules, exclusions and
// RECURRENCE-ID), for an occurrence that becomes an event of its own.
void stripRecurrence(icalcomponent *event);

} // namespace Tessaline::Platform::ICalEvents
