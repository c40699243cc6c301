#include "Platform/Linux/EdsCalendarComponents.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <climits>

namespace Tessaline::Platform::EdsComponents {

bool isMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

icalcomponent *nativeOf(ICalComponent *component)
{
    return static_cast<icalcomponent *>(i_cal_object_get_native(I_CAL_OBJECT(component)));
}

icaltimezone *nativeOf(ICalTimezone *zone)
{
    return zone ? static_cast<icaltimezone *>(i_cal_object_get_native(I_CAL_OBJECT(zone))) : nullptr;
}

Ref<ICalComponent> wrapped(icalcomponent *component)
{
    return Ref<ICalComponent>::adopt(i_cal_component_new_from_string(icalcomponent_as_ical_string(component)));
}

ICalTimezone *icalZoneOf(const QTimeZone &zone)
{
    const QByteArray id = zone.id();
    if (zone == QTimeZone::utc() || id == "UTC" || id == "Etc/UTC")
        return i_cal_timezone_get_utc_timezone();
    if (ICalTimezone *builtin = i_cal_timezone_get_builtin_timezone(id.constData()))
        return builtin;
    return i_cal_timezone_get_utc_timezone();
}

QByteArray tzidOf(icalproperty *property)
{
    icalparameter *parameter = property ? icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER) : nullptr;
    const char *tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
    return tzid ? QByteArray(tzid) : QByteArray();
}

icaltimezone *zoneNamed(ECalClient *client, const QByteArray &tzid)
{
    if (tzid.isEmpty())
        return nullptr;
    ICalTimezone *zone = nullptr;
    Failure failure;
    if (client && e_cal_client_get_timezone_sync(client, tzid.constData(), &zone, nullptr, failure.out()) && zone)
        return nativeOf(zone);
    return nativeOf(i_cal_timezone_get_builtin_timezone(tzid.constData()));
}

std::optional<QDateTime> instantOf(icaltimetype time, icaltimezone *zone, const QTimeZone &localZone)
{
    if (icaltime_is_null_time(time))
        return std::nullopt;
    const QDate date(time.year, time.month, time.day);
    if (!date.isValid())
        return std::nullopt;
    if (time.is_date)
        return QDateTime(date, QTime(0, 0), localZone);
    if (icaltime_is_utc(time))
        return QDateTime(date, QTime(time.hour, time.minute, std::min(time.second, 59)), QTimeZone::utc());
    if (!zone && time.zone)
        zone = const_cast<icaltimezone *>(time.zone);
    if (zone) {
        time.zone = nullptr;
        return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(time, zone)), QTimeZone::utc());
    }
    const QDateTime local(date, QTime(time.hour, time.minute, std::min(time.second, 59)), localZone);
    if (!local.isValid())
        return std::nullopt;
    return local;
}

std::optional<QDateTime> propertyInstant(icalcomponent *component, icalproperty_kind kind, ECalClient *client,
                                         const QTimeZone &localZone)
{
    icalproperty *property = icalcomponent_get_first_property(component, kind);
    if (!property)
        return std::nullopt;
    icaltimetype time = icaltime_null_time();
    switch (kind) {
    case ICAL_DTSTART_PROPERTY: time = icalproperty_get_dtstart(property); break;
    case ICAL_DTEND_PROPERTY: time = icalproperty_get_dtend(property); break;
    case ICAL_RECURRENCEID_PROPERTY: time = icalproperty_get_recurrenceid(property); break;
    default: return std::nullopt;
    }
    return instantOf(time, zoneNamed(client, tzidOf(property)), localZone);
}

std::optional<QString> optionalText(icalcomponent *component, icalproperty_kind kind)
{
    icalproperty *property = icalcomponent_get_first_property(component, kind);
    if (!property)
        return std::nullopt;
    switch (kind) {
    case ICAL_SUMMARY_PROPERTY: return textOf(icalproperty_get_summary(property));
    case ICAL_DESCRIPTION_PROPERTY: return textOf(icalproperty_get_description(property));
    case ICAL_LOCATION_PROPERTY: return textOf(icalproperty_get_location(property));
    case ICAL_URL_PROPERTY: return textOf(icalproperty_get_url(property));
    case ICAL_UID_PROPERTY: return textOf(icalproperty_get_uid(property));
    default: return textOf(icalproperty_get_value_as_string(property));
    }
}

bool isInstance(icalcomponent *component)
{
    return icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

Event eventOf(icalcomponent *component, const QDateTime &start, const std::optional<QDateTime> &end, bool isAllDay,
              const std::optional<QDateTime> &occurrenceDate, const Calendar &calendar)
{
    Event event;
    const std::optional<QString> uid = optionalText(component, ICAL_UID_PROPERTY);
    if (uid)
        event.identifier = calendar.identifier + QLatin1Char('/') + *uid;
    event.title = optionalText(component, ICAL_SUMMARY_PROPERTY);
    event.notes = optionalText(component, ICAL_DESCRIPTION_PROPERTY);
    event.start = start.toUTC();
    if (end)
        event.end = end->toUTC();
    event.isAllDay = isAllDay;
    event.calendar = calendar;
    event.externalIdentifier = uid;
    event.url = optionalText(component, ICAL_URL_PROPERTY);
    event.location = optionalText(component, ICAL_LOCATION_PROPERTY);
    switch (icalcomponent_get_status(component)) {
    case ICAL_STATUS_CANCELLED: event.status = Event::Status::cancelled; break;
    case ICAL_STATUS_TENTATIVE: event.status = Event::Status::tentative; break;
    case ICAL_STATUS_CONFIRMED: event.status = Event::Status::confirmed; break;
    default: break;
    }
    for (icalproperty *property = icalcomponent_get_first_property(component, ICAL_ATTENDEE_PROPERTY); property;
         property = icalcomponent_get_next_property(component, ICAL_ATTENDEE_PROPERTY))
        event.attendees.append(participantOf(property, icalproperty_get_attendee(property)));
    if (icalproperty *property = icalcomponent_get_first_property(component, ICAL_ORGANIZER_PROPERTY))
        event.organizer = participantOf(property, icalproperty_get_organizer(property));
    event.hasRecurrenceRules = hasRules(component) || isInstance(component);
    if (occurrenceDate)
        event.occurrenceDate = occurrenceDate->toUTC();
    return event;
}

gboolean takeInstance(ICalComponent *icomp, ICalTime *instanceStart, ICalTime *instanceEnd, gpointer data,
                      GCancellable *, GError **)
{
    auto *expansion = static_cast<Expansion *>(data);
    icalcomponent *component = nativeOf(icomp);
    const auto *startTime = static_cast<const icaltimetype *>(i_cal_object_get_native(I_CAL_OBJECT(instanceStart)));
    const auto *endTime = static_cast<const icaltimetype *>(i_cal_object_get_native(I_CAL_OBJECT(instanceEnd)));
    const auto start = instantOf(*startTime, nullptr, expansion->localZone);
    if (!start)
        return TRUE;
    const bool isAllDay = startTime->is_date;
    // An event that gives neither end nor length has no end.
    std::optional<QDateTime> end;
    if (isAllDay || icalcomponent_get_first_property(component, ICAL_DTEND_PROPERTY)
        || icalcomponent_get_first_property(component, ICAL_DURATION_PROPERTY))
        end = instantOf(*endTime, nullptr, expansion->localZone);
    if (end && *end < *start)
        end = *start;
    std::optional<QDateTime> occurrenceDate;
    if (isInstance(component))
        occurrenceDate = propertyInstant(component, ICAL_RECURRENCEID_PROPERTY, expansion->client, expansion->localZone);
    else if (hasRules(component))
        occurrenceDate = *start;
    // A detached occurrence stands for the master's instance at its place.
    if (!isInstance(component) && occurrenceDate && expansion->detached.contains(occurrenceDate->toSecsSinceEpoch()))
        return TRUE;
    expansion->events.append(eventOf(component, *start, end, isAllDay, occurrenceDate, *expansion->calendar));
    return !expansion->firstOnly;
}

icaltimetype localFields(const QDateTime &local)
{
    icaltimetype time = icaltime_null_time();
    time.year = local.date().year();
    time.month = local.date().month();
    time.day = local.date().day();
    time.hour = local.time().hour();
    time.minute = local.time().minute();
    time.second = local.time().second();
    return time;
}

icalproperty *recurrenceIdFor(icalcomponent *master, const QDateTime &instant, ECalClient *client,
                              const QTimeZone &localZone)
{
    icalproperty *start = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
    const icaltimetype startTime = start ? icalproperty_get_dtstart(start) : icaltime_null_time();
    if (startTime.is_date)
        return icalproperty_vanew_recurrenceid(dateOf(instant.toTimeZone(localZone).date()),
                                               icalparameter_new_value(ICAL_VALUE_DATE), nullptr);
    if (icaltime_is_utc(startTime))
        return icalproperty_new_recurrenceid(utcTime(instant));
    const QByteArray tzid = tzidOf(start);
    if (icaltimezone *zone = zoneNamed(client, tzid)) {
        icaltimetype time = icaltime_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0, zone);
        time.zone = nullptr;
        return icalproperty_vanew_recurrenceid(time, icalparameter_new_tzid(tzid.constData()), nullptr);
    }
    return icalproperty_new_recurrenceid(localFields(instant.toTimeZone(localZone)));
}

std::optional<WrittenZone> writtenZoneOf(icalcomponent *component, icalproperty_kind kind, ECalClient *client)
{
    icalproperty *property = icalcomponent_get_first_property(component, kind);
    const icalvalue *value = property ? icalproperty_get_value(property) : nullptr;
    if (!value)
        return std::nullopt;
    const icaltimetype time = icalvalue_get_datetime(value);
    if (time.is_date)
        return std::nullopt;
    WrittenZone zone;
    if (icaltime_is_utc(time))
        return zone;
    const QByteArray tzid = tzidOf(property);
    icaltimezone *rules = zoneNamed(client, tzid);
    if (!rules && time.zone && !tzid.isEmpty())
        rules = const_cast<icaltimezone *>(time.zone);
    if (!rules) {
        // Read as a local time (instantOf), so written as one.
        zone.kind = WrittenZone::Kind::floating;
        return zone;
    }
    zone.kind = WrittenZone::Kind::named;
    zone.tzid = tzid;
    zone.definition = rules;
    return zone;
}

EventZones zonesOf(icalcomponent *component, ECalClient *client)
{
    return EventZones{writtenZoneOf(component, ICAL_DTSTART_PROPERTY, client),
                      writtenZoneOf(component, ICAL_DTEND_PROPERTY, client)};
}

WrittenZone usersZoneIn(ECalClient *client, const QTimeZone &localZone)
{
    WrittenZone zone = ICalEvents::userZone(localZone);
    if (zone.kind == WrittenZone::Kind::named) {
        if (icaltimezone *own = zoneNamed(client, zone.tzid))
            zone.definition = own;
    }
    return zone;
}

std::expected<void, QString> defineZones(ECalClient *target, icalcomponent *component, ECalClient *source)
{
    for (const QByteArray &tzid : ICalEvents::tzidsOf(component)) {
        icalcomponent *definition = nullptr;
        if (icaltimezone *rules = zoneNamed(source, tzid))
            definition = ICalEvents::definitionUnder(rules, tzid);
        if (!definition)
            definition = ICalEvents::systemDefinition(tzid);
        if (!definition)
            continue;
        const Ref<ICalComponent> wrappedDefinition = wrapped(definition);
        icalcomponent_free(definition);
        const auto zone = Ref<ICalTimezone>::adopt(i_cal_timezone_new());
        // (The zone takes the component over; the reference here is ours.)
        if (!wrappedDefinition || !i_cal_timezone_set_component(zone.get(), wrappedDefinition.get()))
            continue;
        Failure failure;
        if (!e_cal_client_add_timezone_sync(target, zone.get(), nullptr, failure.out()))
            return std::unexpected(failure.message());
    }
    return {};
}

QString newUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<std::pair<QString, QString>> splitIdentifier(const std::optional<QString> &identifier)
{
    if (!identifier)
        return std::nullopt;
    const qsizetype slash = identifier->indexOf(QLatin1Char('/'));
    if (slash <= 0 || slash + 1 >= identifier->size())
        return std::nullopt;
    return std::pair{identifier->left(slash), identifier->mid(slash + 1)};
}

Calendar::Type typeOf(ESource *source)
{
    auto *extension = static_cast<ESourceBackend *>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
    const QByteArray backend = extension ? QByteArray(e_source_backend_get_backend_name(extension)) : QByteArray();
    if (backend == "contacts")
        return Calendar::Type::birthday;
    if (backend == "webcal" || backend == "weather")
        return Calendar::Type::subscription;
    return Calendar::Type::local;
}

} // namespace Tessaline::Platform::EdsComponents
