#include "Platform/Linux/IcsCalendarFile.h"
#include "Platform/Linux/IcsCalendarOccurrences.h"

#include <QHash>

#include <libical/ical.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Tessaline::Platform {

namespace {

using namespace ICalEvents;
using namespace IcsOccurrences;

CalendarStore::Event eventOf(const Occurrence &occurrence, const std::optional<QString> &uid, bool repeats,
                             const CalendarStore::Calendar &calendar)
{
    CalendarStore::Event event;
    if (uid)
        event.identifier = calendar.identifier + QLatin1Char('/') + *uid;
    event.title = optionalText(occurrence.component, ICAL_SUMMARY_PROPERTY);
    event.notes = optionalText(occurrence.component, ICAL_DESCRIPTION_PROPERTY);
    event.start = occurrence.start.toUTC();
    if (occurrence.end)
        event.end = occurrence.end->toUTC();
    event.isAllDay = occurrence.isAllDay;
    event.calendar = calendar;
    event.externalIdentifier = uid;
    event.url = optionalText(occurrence.component, ICAL_URL_PROPERTY);
    event.location = optionalText(occurrence.component, ICAL_LOCATION_PROPERTY);
    switch (icalcomponent_get_status(occurrence.component)) {
    case ICAL_STATUS_CANCELLED: event.status = CalendarStore::Event::Status::cancelled; break;
    case ICAL_STATUS_TENTATIVE: event.status = CalendarStore::Event::Status::tentative; break;
    case ICAL_STATUS_CONFIRMED: event.status = CalendarStore::Event::Status::confirmed; break;
    default: break;
    }
    for (icalproperty *property = icalcomponent_get_first_property(occurrence.component, ICAL_ATTENDEE_PROPERTY);
         property; property = icalcomponent_get_next_property(occurrence.component, ICAL_ATTENDEE_PROPERTY))
        event.attendees.append(participantOf(property, icalproperty_get_attendee(property)));
    if (icalproperty *property = icalcomponent_get_first_property(occurrence.component, ICAL_ORGANIZER_PROPERTY))
        event.organizer = participantOf(property, icalproperty_get_organizer(property));
    event.hasRecurrenceRules = repeats;
    if (occurrence.occurrenceDate)
        event.occurrenceDate = occurrence.occurrenceDate->toUTC();
    return event;
}

void setUid(icalcomponent *event, const QString &uid)
{
    removeProperties(event, ICAL_UID_PROPERTY);
    icalcomponent_add_property(event, icalproperty_new_uid(uid.toUtf8().constData()));
}

// The user's zone as this file has it: its own definition of that zone
// where it has one (which is how the file's times in it are read).
WrittenZone usersZoneIn(icalcomponent *root, const QTimeZone &localZone)
{
    WrittenZone zone = userZone(localZone);
    if (zone.kind == WrittenZone::Kind::named) {
        if (icaltimezone *own = icalcomponent_get_timezone(root, zone.tzid.constData()))
            zone.definition = own;
    }
    return zone;
}

// How the event's start and end are written in `root`; times to be written
// into `target` follow the target's own definition of their zone, where it
// has one, as they will be read there.
EventZones zonesOf(icalcomponent *event, icalcomponent *root, icalcomponent *target = nullptr)
{
    EventZones zones{writtenZoneOf(event, ICAL_DTSTART_PROPERTY, root), writtenZoneOf(event, ICAL_DTEND_PROPERTY, root)};
    for (std::optional<WrittenZone> *zone : {&zones.start, &zones.end}) {
        if (target && *zone && (*zone)->kind == WrittenZone::Kind::named) {
            if (icaltimezone *own = icalcomponent_get_timezone(target, (*zone)->tzid.constData()))
                (*zone)->definition = own;
        }
    }
    return zones;
}

// Puts into the file a definition of every zone the event's times name
// that it does not define yet, as calendar programs write one beside the
// times in a zone: the one of the file the event came from, else the
// system's zone of that name. (A zone neither knows stays as it was.)
void defineZones(icalcomponent *root, icalcomponent *event, icalcomponent *source = nullptr)
{
    for (const QByteArray &tzid : tzidsOf(event)) {
        if (icalcomponent_get_timezone(root, tzid.constData()))
            continue;
        icalcomponent *definition = nullptr;
        if (icaltimezone *theirs = source ? icalcomponent_get_timezone(source, tzid.constData()) : nullptr)
            definition = definitionUnder(theirs, tzid);
        if (!definition)
            definition = systemDefinition(tzid);
        if (definition)
            icalcomponent_add_component(root, definition);
    }
}

// What one change or removal acts on, found in the file as it is now.
struct Target
{
    Series series;
    bool isSeries = false;
    // The occurrence's place in the series (series only).
    QDateTime recurrence;
    // The component that holds the occurrence now: the plain event, the
    // override, or the master for an instance without override.
    icalcomponent *component = nullptr;
    bool isOverride = false;
};

std::optional<Target> targetOf(icalcomponent *root, const QString &uid, const std::optional<QDateTime> &occurrenceDate,
                               const QTimeZone &localZone)
{
    Target target;
    target.series = seriesOf(root, uid);
    const Series &series = target.series;
    if (!series.master && series.overrides.empty())
        return std::nullopt;
    target.isSeries = series.master && hasRules(series.master);
    auto overrideAt = [&](const QDateTime &at) -> icalcomponent * {
        for (icalcomponent *override : series.overrides) {
            const auto recurrence = recurrenceIdOf(override, root, localZone);
            if (recurrence && recurrence->toSecsSinceEpoch() == at.toSecsSinceEpoch())
                return override;
        }
        return nullptr;
    };
    if (!target.isSeries) {
        if (occurrenceDate)
            target.component = overrideAt(*occurrenceDate);
        if (!target.component)
            target.component = series.master ? series.master : series.overrides.front();
        target.isOverride = icalcomponent_get_first_property(target.component, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        return target;
    }
    const auto timing = timingOf(series.master, root, localZone);
    if (!timing)
        return std::nullopt;
    target.recurrence = occurrenceDate.value_or(timing->start);
    if (icalcomponent *override = overrideAt(target.recurrence)) {
        if (exclusionsOf(series.master, root, localZone).count(target.recurrence.toSecsSinceEpoch()))
            return std::nullopt;
        target.component = override;
        target.isOverride = true;
        return target;
    }
    // Only an instance the series gives can be changed or removed.
    const Window around{target.recurrence, target.recurrence.addSecs(1), false, true};
    Series masterOnly{series.master, {}};
    for (const Occurrence &occurrence : occurrencesOf(masterOnly, root, localZone, around)) {
        if (occurrence.start.toSecsSinceEpoch() == target.recurrence.toSecsSinceEpoch()) {
            target.component = series.master;
            return target;
        }
    }
    return std::nullopt;
}

} // namespace

struct IcsCalendarFile::Root
{
    Component component;
};

IcsCalendarFile::IcsCalendarFile(std::unique_ptr<Root> root) : m_root(std::move(root)) {}
IcsCalendarFile::IcsCalendarFile(IcsCalendarFile &&) noexcept = default;
IcsCalendarFile &IcsCalendarFile::operator=(IcsCalendarFile &&) noexcept = default;
IcsCalendarFile::~IcsCalendarFile() = default;

std::optional<IcsCalendarFile> IcsCalendarFile::parse(const QByteArray &bytes)
{
    // libical reads up to the first NUL; a file holding one is not a calendar.
    if (bytes.contains('\0'))
        return std::nullopt;
    Component root(icalparser_parse_string(bytes.constData()));
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT || icalcomponent_count_errors(root.get()) > 0)
        return std::nullopt;
    return IcsCalendarFile(std::make_unique<Root>(Root{std::move(root)}));
}

QString IcsCalendarFile::title() const
{
    for (icalproperty *property : propertiesOf(m_root->component.get(), ICAL_X_PROPERTY)) {
        if (qstrcmp(icalproperty_get_x_name(property), "X-WR-CALNAME") == 0)
            return textOf(icalproperty_get_x(property));
    }
    return {};
}

int IcsCalendarFile::componentCount() const
{
    return icalcomponent_count_components(m_root->component.get(), ICAL_ANY_COMPONENT);
}

QList<CalendarStore::Event> IcsCalendarFile::occurrences(const QDateTime &from, const QDateTime &to,
                                                         const QTimeZone &localZone, const Calendar &calendar) const
{
    icalcomponent *root = m_root->component.get();
    QList<Event> found;
    const Window window{from, to, false};
    for (const Entry &entry : entriesOf(root)) {
        bool repeats = false;
        for (const Occurrence &occurrence : occurrencesOf(entry.series, root, localZone, window, &repeats))
            found << eventOf(occurrence, entry.uid, repeats, calendar);
    }
    return found;
}

std::optional<CalendarStore::Event> IcsCalendarFile::firstOccurrence(const QString &uid, const QTimeZone &localZone,
                                                                     const Calendar &calendar) const
{
    icalcomponent *root = m_root->component.get();
    const Series series = seriesOf(root, uid);
    bool repeats = false;
    const auto occurrences = occurrencesOf(series, root, localZone, Window{std::nullopt, std::nullopt, true}, &repeats);
    if (occurrences.empty())
        return std::nullopt;
    return eventOf(occurrences.front(), uid, repeats, calendar);
}

bool IcsCalendarFile::containsUid(const QString &uid) const
{
    const Series series = seriesOf(m_root->component.get(), uid);
    return series.master || !series.overrides.empty();
}

std::expected<void, QString> IcsCalendarFile::addEvent(const QString &uid, const CalendarStore::NewEvent &event,
                                                       const QDateTime &now)
{
    if (!isStorable(event.start) || !isStorable(event.end))
        return std::unexpected(unstorableDateReason());
    icalcomponent *root = m_root->component.get();
    icalcomponent *vevent = newEvent(uid, event, usersZoneIn(root, event.timeZone), now);
    icalcomponent_add_component(root, vevent);
    defineZones(root, vevent);
    return {};
}

std::expected<void, QString> IcsCalendarFile::change(const QString &uid, const std::optional<QDateTime> &occurrenceDate,
                                                     const EventChange &change, const QTimeZone &localZone,
                                                     const QDateTime &now)
{
    if (!isStorable(change.start) || !isStorable(change.end))
        return std::unexpected(unstorableDateReason());
    icalcomponent *root = m_root->component.get();
    const auto target = targetOf(root, uid, occurrenceDate, localZone);
    if (!target)
        return std::unexpected(missingEventReason());
    if (target->isSeries && !isStorable(target->recurrence))
        return std::unexpected(unstorableDateReason());
    icalcomponent *event = target->component;
    if (target->isSeries && !target->isOverride) {
        // The first change of this occurrence: an override of the master
        // that names it.
        // (Its alarms and other properties come with the copy.)
        const auto timing = timingOf(target->series.master, root, localZone);
        if (!timing)
            return std::unexpected(missingEventReason());
        event = icalcomponent_new_clone(target->series.master);
        stripRecurrence(event);
        icalcomponent_add_property(
            event, inBasis(icalproperty_new_recurrenceid(timeIn(target->recurrence, timing->basis, localZone)),
                           timing->basis));
        icalcomponent_add_component(root, event);
    }
    applyChange(event, change, zonesOf(event, root), usersZoneIn(root, localZone), localZone, now);
    defineZones(root, event);
    return {};
}

std::expected<void, QString> IcsCalendarFile::copyInto(IcsCalendarFile &target, const QString &uid,
                                                       const std::optional<QDateTime> &occurrenceDate,
                                                       const EventChange &change, const QString &newUid,
                                                       const QTimeZone &localZone, const QDateTime &now) const
{
    if (!isStorable(change.start) || !isStorable(change.end))
        return std::unexpected(unstorableDateReason());
    icalcomponent *root = m_root->component.get();
    const auto found = targetOf(root, uid, occurrenceDate, localZone);
    if (!found)
        return std::unexpected(missingEventReason());
    icalcomponent *copy = icalcomponent_new_clone(found->component);
    const bool keepsUid = !found->isSeries && !found->isOverride && !target.containsUid(uid);
    stripRecurrence(copy);
    if (!keepsUid)
        setUid(copy, newUid);
    icalcomponent *targetRoot = target.m_root->component.get();
    applyChange(copy, change, zonesOf(copy, root, targetRoot), usersZoneIn(targetRoot, localZone), localZone, now);
    icalcomponent_add_component(targetRoot, copy);
    defineZones(targetRoot, copy, root);
    return {};
}

std::expected<void, QString> IcsCalendarFile::remove(const QString &uid, const std::optional<QDateTime> &occurrenceDate,
                                                     const QTimeZone &localZone)
{
    icalcomponent *root = m_root->component.get();
    const auto target = targetOf(root, uid, occurrenceDate, localZone);
    if (!target)
        return std::unexpected(missingEventReason());
    if (!target->isSeries) {
        icalcomponent_remove_component(root, target->component);
        icalcomponent_free(target->component);
        return {};
    }
    if (!isStorable(target->recurrence))
        return std::unexpected(unstorableDateReason());
    icalcomponent *master = target->series.master;
    const auto timing = timingOf(master, root, localZone);
    if (!timing)
        return std::unexpected(missingEventReason());
    if (!exclusionsOf(master, root, localZone).count(target->recurrence.toSecsSinceEpoch()))
        icalcomponent_add_property(
            master, inBasis(icalproperty_new_exdate(timeIn(target->recurrence, timing->basis, localZone)), timing->basis));
    for (icalcomponent *override : target->series.overrides) {
        const auto recurrence = recurrenceIdOf(override, root, localZone);
        if (recurrence && recurrence->toSecsSinceEpoch() == target->recurrence.toSecsSinceEpoch()) {
            icalcomponent_remove_component(root, override);
            icalcomponent_free(override);
        }
    }
    return {};
}

QByteArray IcsCalendarFile::serialize() const
{
    char *text = icalcomponent_as_ical_string_r(m_root->component.get());
    const QByteArray bytes(text);
    std::free(text);
    return bytes;
}

QString IcsCalendarFile::unstorableDateReason()
{
    return QStringLiteral("A calendar file can't hold a date that far away.");
}

QString IcsCalendarFile::missingEventReason()
{
    return QStringLiteral("The event isn't in its calendar file any more.");
}

} // namespace Tessaline::Platform
