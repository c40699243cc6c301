#pragma once

#include "Platform/CalendarStore.h"
#include "Platform/Linux/ICalEvents.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <libical/ical.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

// Reading a calendar file's events: their times and zones, their timing, and
// the series they form with the occurrences those give in a window.
// Internal to IcsCalendarFile.
namespace Tessaline::Platform::IcsOccurrences {

struct ComponentDeleter
{
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};

using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Durations longer than this are taken as this long: nothing a calendar
// holds lasts a century, and the instants stay far inside QDateTime's range.
constexpr qint64 longestDurationSeconds = qint64(36600) * 86400;

// An instance of a series is taken as lasting at most this long. Nothing
// that repeats lasts a decade each time, and instances that each lasted a
// century would all overlap any window, tens of thousands of them for a
// daily series, each ending past the years the zone's table of changes
// covers.
constexpr qint64 longestInstanceSeconds = qint64(3660) * 86400;

using ICalEvents::dateOf;
using ICalEvents::hasRules;
using ICalEvents::isStorable;
using ICalEvents::propertiesOf;
using ICalEvents::removeProperties;
using ICalEvents::textOf;
using ICalEvents::utcTime;

// The value of a TEXT or URI property as the user wrote it. A TEXT value is
// kept unescaped (libical escapes it again when it writes the file); its
// value as written in the file ("Lunch\, Bob") is not what anyone typed.
std::optional<QString> optionalText(icalcomponent *event, icalproperty_kind kind);

// How the fields of one date-time property name an instant.
struct Basis
{
    enum class Kind { date, utc, fileZone, systemZone, floating };
    Kind kind = Kind::floating;
    icaltimezone *fileZone = nullptr;
    QTimeZone systemZone;
    QByteArray tzid;
};

// The instant written in a basis: the fields a RECURRENCE-ID or an EXDATE
// of a series carries, in the form of the series' DTSTART.
icaltimetype timeIn(const QDateTime &instant, const Basis &basis, const QTimeZone &localZone);

icalproperty *inBasis(icalproperty *property, const Basis &basis);

// The zone the event's DTSTART or DTEND is written in, for a change that
// writes it anew; nothing for a date or a missing property.
std::optional<ICalEvents::WrittenZone> writtenZoneOf(icalcomponent *event, icalproperty_kind kind, icalcomponent *root);

// Start, end and kind of one VEVENT as it stands.
struct Timing
{
    QDateTime start;
    std::optional<QDateTime> end;
    bool isAllDay = false;
    // How many local days an all-day event lasts.
    qint64 days = 0;
    Basis basis;
    icaltimetype startTime{};
};

std::optional<Timing> timingOf(icalcomponent *event, icalcomponent *root, const QTimeZone &localZone);

std::optional<QDateTime> recurrenceIdOf(icalcomponent *event, icalcomponent *root, const QTimeZone &localZone);

// The VEVENTs of one UID: the one without RECURRENCE-ID (the master) and the
// ones with it (overrides), in file order.
struct Series
{
    icalcomponent *master = nullptr;
    std::vector<icalcomponent *> overrides;
};

// The events of a file in file order: a VEVENT without UID stands alone;
// all the VEVENTs of one UID form one series, placed where its first one is.
struct Entry
{
    std::optional<QString> uid;
    Series series;
};

std::vector<Entry> entriesOf(icalcomponent *root);

Series seriesOf(icalcomponent *root, const QString &uid);

// One occurrence before it becomes an Event.
struct Occurrence
{
    icalcomponent *component = nullptr;
    QDateTime start;
    std::optional<QDateTime> end;
    bool isAllDay = false;
    std::optional<QDateTime> occurrenceDate;
};

// Two days, more than the fields of a rule and the instants they stand for
// can differ by.
constexpr qint64 fieldSlackSeconds = 2 * 86400;

std::set<qint64> exclusionsOf(icalcomponent *master, icalcomponent *root, const QTimeZone &localZone);

// A window to expand a series in; `first` asks for its earliest occurrence,
// `startsIn` for the occurrences that start in it, not all that overlap it.
struct Window
{
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;
    bool first = false;
    bool startsIn = false;
};

// The occurrences of one series (or plain event) in the window, by start.
std::vector<Occurrence> occurrencesOf(const Series &series, icalcomponent *root, const QTimeZone &localZone,
                                      const Window &window, bool *repeats = nullptr);

} // namespace Tessaline::Platform::IcsOccurrences
