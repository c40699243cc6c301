#pragma once

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>
#include <libical/ical.h>
#pragma pop_macro("signals")

#include "Platform/Linux/EdsCalendarStore.h"
#include "Platform/Linux/ICalEvents.h"

#include <QList>
#include <QString>
#include <QTimeZone>

#include <expected>
#include <memory>
#include <optional>
#include <utility>

// The desktop calendar store's dealings with libical and libecal: owned
// GObject references, errors, and the conversions between the store's
// events and iCalendar components. Internal to EdsCalendarStore.
namespace Tessaline::Platform::EdsComponents {

using Calendar = CalendarStore::Calendar;
using Event = CalendarStore::Event;
using Participant = CalendarStore::Participant;

// An owned reference to a GObject.
template<typename T>
class Ref
{
public:
    Ref() = default;
    // Takes over a reference the caller owns.
    static Ref adopt(T *object)
    {
        Ref ref;
        ref.m_object = object;
        return ref;
    }
    // Takes a reference of its own.
    static Ref share(T *object)
    {
        if (object)
            g_object_ref(object);
        return adopt(object);
    }
    Ref(const Ref &other) : m_object(other.m_object)
    {
        if (m_object)
            g_object_ref(m_object);
    }
    Ref(Ref &&other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    Ref &operator=(Ref other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~Ref()
    {
        if (m_object)
            g_object_unref(m_object);
    }
    [[nodiscard]] T *get() const { return m_object; }
    [[nodiscard]] explicit operator bool() const { return m_object != nullptr; }

private:
    T *m_object = nullptr;
};

struct ErrorDeleter
{
    void operator()(GError *error) const { g_error_free(error); }
};
using ErrorHolder = std::unique_ptr<GError, ErrorDeleter>;

// Fills a GError** and owns what was put there.
class Failure
{
public:
    GError **out() { return &m_error; }
    ~Failure()
    {
        if (m_error)
            g_error_free(m_error);
    }
    [[nodiscard]] bool isMissingObject() const
    {
        return m_error && g_error_matches(m_error, E_CAL_CLIENT_ERROR, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND);
    }
    [[nodiscard]] bool failed() const { return m_error != nullptr; }
    [[nodiscard]] bool isCancelled() const { return m_error && g_error_matches(m_error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
    [[nodiscard]] QString message() const
    {
        return m_error && m_error->message ? QString::fromUtf8(m_error->message) : QStringLiteral("Unknown error");
    }

private:
    GError *m_error = nullptr;
};

using ICalEvents::applyChange;
using ICalEvents::EventZones;
using ICalEvents::WrittenZone;
using ICalEvents::dateOf;
using ICalEvents::hasRules;
using ICalEvents::isLocalMidnight;
using ICalEvents::isStorable;
using ICalEvents::newEvent;
using ICalEvents::participantOf;
using ICalEvents::removeProperties;
using ICalEvents::stamp;
using ICalEvents::stripRecurrence;
using ICalEvents::textOf;
using ICalEvents::utcTime;

bool isMainThread();
icalcomponent *nativeOf(ICalComponent *component);
icaltimezone *nativeOf(ICalTimezone *zone);
// A copy of a plain libical component for libecal.
Ref<ICalComponent> wrapped(icalcomponent *component);
// The zone libecal reads floating times and dates in: the builtin zone of
// that name, else UTC.
ICalTimezone *icalZoneOf(const QTimeZone &zone);
QByteArray tzidOf(icalproperty *property);
// The zone a TZID names for this calendar: its own (as EDS keeps it) or a
// builtin one; none for a zone neither knows.
icaltimezone *zoneNamed(ECalClient *client, const QByteArray &tzid);
// The instant of a time as a calendar writes it: a date is the start of
// that day in the local zone, a time without zone a local time there.
std::optional<QDateTime> instantOf(icaltimetype time, icaltimezone *zone, const QTimeZone &localZone);
std::optional<QDateTime> propertyInstant(icalcomponent *component, icalproperty_kind kind, ECalClient *client,
                                         const QTimeZone &localZone);
std::optional<QString> optionalText(icalcomponent *component, icalproperty_kind kind);
bool isInstance(icalcomponent *component);
// One occurrence: the component EDS gave for it and where it lies.
Event eventOf(icalcomponent *component, const QDateTime &start, const std::optional<QDateTime> &end, bool isAllDay,
              const std::optional<QDateTime> &occurrenceDate, const Calendar &calendar);
// What the instance callback fills for one calendar.
struct Expansion
{
    ECalClient *client = nullptr;
    const Calendar *calendar = nullptr;
    QTimeZone localZone;
    QList<Event> events;
    // Stops after the first instance.
    bool firstOnly = false;
    // The places of the series' detached occurrences.
    QList<qint64> detached;
};

gboolean takeInstance(ICalComponent *icomp, ICalTime *instanceStart, ICalTime *instanceEnd, gpointer data,
                      GCancellable *, GError **);
icaltimetype localFields(const QDateTime &local);
// A RECURRENCE-ID for the occurrence at `instant`, written the way the
// series' DTSTART is (a date, UTC, a zone's local time, or floating).
icalproperty *recurrenceIdFor(icalcomponent *master, const QDateTime &instant, ECalClient *client,
                              const QTimeZone &localZone);
// The zone the component's DTSTART or DTEND is written in, as this
// calendar reads it; nothing for a date or a missing property.
std::optional<WrittenZone> writtenZoneOf(icalcomponent *component, icalproperty_kind kind, ECalClient *client);
EventZones zonesOf(icalcomponent *component, ECalClient *client);
// The user's zone with this calendar's rules for it (as it will read the
// times written in it).
WrittenZone usersZoneIn(ECalClient *client, const QTimeZone &localZone);
// Gives `target` a definition of every zone the component's times name, as
// calendar programs do before they write an event in a zone: the one
// `source` reads them with (the calendar the event comes from), else the
// system's zone of that name. The failure is the calendar's reason.
std::expected<void, QString> defineZones(ECalClient *target, icalcomponent *component, ECalClient *source);
QString newUid();
// "<calendar UID>/<event UID>": the first "/" parts them (a source's UID
// has none).
std::optional<std::pair<QString, QString>> splitIdentifier(const std::optional<QString> &identifier);
Calendar::Type typeOf(ESource *source);

} // namespace Tessaline::Platform::EdsComponents
