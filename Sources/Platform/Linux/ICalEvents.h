#pragma once

#include "Platform/CalendarStore.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <libical/ical.h>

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

// A new VEVENT of that UID, stamped `now`, with the event's UTC times,
// title and notes; the caller owns it.
icalcomponent *newEvent(const QString &uid, const CalendarStore::NewEvent &event, const QDateTime &now);

bool isLocalMidnight(const QDateTime &instant, const QTimeZone &localZone);

// DTSTAMP and LAST-MODIFIED to `now`, SEQUENCE one up.
void stamp(icalcomponent *event, const QDateTime &now);

// Sets what a change sets. An all-day event stays all-day while the new
// times are whole days in the local zone.
void applyChange(icalcomponent *event, const CalendarStore::EventChange &change, const QTimeZone &localZone,
                 const QDateTime &now);

// Drops what makes an event part of a series (its rules, exclusions and
// RECURRENCE-ID), for an occurrence that becomes an event of its own.
void stripRecurrence(icalcomponent *event);

} // namespace Tessaline::Platform::ICalEvents
