#include "Platform/Linux/ICalEvents.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace Tessaline::Platform::ICalEvents {

QString textOf(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

bool isStorable(const QDateTime &instant)
{
    static const QDateTime earliest(QDate(1, 1, 2), QTime(0, 0), QTimeZone::utc());
    static const QDateTime latest(QDate(3000, 12, 30), QTime(0, 0), QTimeZone::utc());
    return instant.isValid() && instant >= earliest && instant <= latest;
}

std::vector<icalproperty *> propertiesOf(icalcomponent *component, icalproperty_kind kind)
{
    std::vector<icalproperty *> found;
    for (icalproperty *property = icalcomponent_get_first_property(component, kind); property;
         property = icalcomponent_get_next_property(component, kind))
        found.push_back(property);
    return found;
}

void removeProperties(icalcomponent *component, icalproperty_kind kind)
{
    for (icalproperty *property : propertiesOf(component, kind)) {
        icalcomponent_remove_property(component, property);
        icalproperty_free(property);
    }
}

icaltimetype utcTime(const QDateTime &instant)
{
    return icaltime_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

icaltimetype dateOf(const QDate &date)
{
    icaltimetype time = icaltime_null_date();
    time.year = date.year();
    time.month = date.month();
    time.day = date.day();
    return time;
}

bool hasRules(icalcomponent *event)
{
    return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)
        || icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
}

CalendarStore::Participant participantOf(icalproperty *property, const char *address)
{
    using Participant = CalendarStore::Participant;
    Participant participant;
    participant.url = textOf(address);
    if (icalparameter *cn = icalproperty_get_first_parameter(property, ICAL_CN_PARAMETER))
        participant.name = textOf(icalparameter_get_cn(cn));
    if (icalparameter *cutype = icalproperty_get_first_parameter(property, ICAL_CUTYPE_PARAMETER)) {
        switch (icalparameter_get_cutype(cutype)) {
        case ICAL_CUTYPE_INDIVIDUAL: participant.type = Participant::Type::person; break;
        case ICAL_CUTYPE_GROUP: participant.type = Participant::Type::group; break;
        case ICAL_CUTYPE_RESOURCE: participant.type = Participant::Type::resource; break;
        case ICAL_CUTYPE_ROOM: participant.type = Participant::Type::room; break;
        default: participant.type = Participant::Type::unknown; break;
        }
    }
    if (icalparameter *partstat = icalproperty_get_first_parameter(property, ICAL_PARTSTAT_PARAMETER)) {
        switch (icalparameter_get_partstat(partstat)) {
        case ICAL_PARTSTAT_NEEDSACTION: participant.status = Participant::Status::pending; break;
        case ICAL_PARTSTAT_ACCEPTED: participant.status = Participant::Status::accepted; break;
        case ICAL_PARTSTAT_DECLINED: participant.status = Participant::Status::declined; break;
        case ICAL_PARTSTAT_TENTATIVE: participant.status = Participant::Status::tentative; break;
        case ICAL_PARTSTAT_DELEGATED: participant.status = Participant::Status::delegated; break;
        case ICAL_PARTSTAT_COMPLETED: participant.status = Participant::Status::completed; break;
        case ICAL_PARTSTAT_INPROCESS: participant.status = Participant::Status::inProcess; break;
        default: participant.status = Participant::Status::unknown; break;
        }
    }
    return participant;
}

namespace {

bool isUtc(const QTimeZone &zone)
{
    // The names the zone database gives UTC itself.
    static const QRegularExpression utcNames(QStringLiteral("^(Etc/)?(UTC|UCT|Universal|Zulu|GMT([+-]?0)?|Greenwich)$"));
    return zone == QTimeZone::utc() || utcNames.match(QString::fromUtf8(zone.id())).hasMatch();
}

icaltimetype fieldsOf(const QDateTime &local)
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

} // namespace

WrittenZone userZone(const QTimeZone &zone)
{
    WrittenZone written;
    if (!zone.isValid() || isUtc(zone))
        return written;
    const QByteArray id = zone.id();
    icaltimezone *rules = icaltimezone_get_builtin_timezone(id.constData());
    if (!rules)
        return written;
    written.kind = WrittenZone::Kind::named;
    written.tzid = id;
    written.definition = rules;
    written.systemZone = zone;
    return written;
}

icaltimetype timeIn(const QDateTime &instant, const WrittenZone &zone, const QTimeZone &localZone)
{
    switch (zone.kind) {
    case WrittenZone::Kind::utc:
        return utcTime(instant);
    case WrittenZone::Kind::named:
        if (zone.definition) {
            icaltimetype time = icaltime_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0, zone.definition);
            time.zone = nullptr;
            return time;
        }
        return fieldsOf(instant.toTimeZone(zone.systemZone));
    case WrittenZone::Kind::floating:
        break;
    }
    return fieldsOf(instant.toTimeZone(localZone));
}

icalproperty *dateTimeProperty(icalproperty_kind kind, const QDateTime &instant, const WrittenZone &zone,
                               const QTimeZone &localZone)
{
    icalproperty *property = icalproperty_new(kind);
    icalproperty_set_value(property, icalvalue_new_datetime(timeIn(instant, zone, localZone)));
    if (zone.kind == WrittenZone::Kind::named)
        icalproperty_set_parameter(property, icalparameter_new_tzid(zone.tzid.constData()));
    return property;
}

std::vector<QByteArray> tzidsOf(icalcomponent *event)
{
    std::vector<QByteArray> found;
    for (icalproperty_kind kind : {ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY, ICAL_RECURRENCEID_PROPERTY,
                                   ICAL_EXDATE_PROPERTY, ICAL_RDATE_PROPERTY}) {
        for (icalproperty *property : propertiesOf(event, kind)) {
            icalparameter *parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
            const char *tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
            if (tzid && *tzid && std::find(found.begin(), found.end(), QByteArray(tzid)) == found.end())
                found.emplace_back(tzid);
        }
    }
    return found;
}

icalcomponent *definitionUnder(icaltimezone *zone, const QByteArray &tzid)
{
    icalcomponent *own = zone ? icaltimezone_get_component(zone) : nullptr;
    if (!own)
        return nullptr;
    icalcomponent *definition = icalcomponent_new_clone(own);
    if (icalproperty *name = icalcomponent_get_first_property(definition, ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(name, tzid.constData());
    else
        icalcomponent_add_property(definition, icalproperty_new_tzid(tzid.constData()));
    return definition;
}

icalcomponent *systemDefinition(const QByteArray &ianaId)
{
    if (ianaId.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(ianaId))
        return nullptr;
    return definitionUnder(icaltimezone_get_builtin_timezone(ianaId.constData()), ianaId);
}

icalcomponent *newEvent(const QString &uid, const CalendarStore::NewEvent &event, const WrittenZone &zone,
                        const QDateTime &now)
{
    icalcomponent *vevent = icalcomponent_new_vevent();
    icalcomponent_add_property(vevent, icalproperty_new_uid(uid.toUtf8().constData()));
    icalcomponent_add_property(vevent, icalproperty_new_dtstamp(utcTime(now)));
    icalcomponent_add_property(vevent, dateTimeProperty(ICAL_DTSTART_PROPERTY, event.start, zone, event.timeZone));
    icalcomponent_add_property(vevent, dateTimeProperty(ICAL_DTEND_PROPERTY, event.end, zone, event.timeZone));
    icalcomponent_add_property(vevent, icalproperty_new_summary(event.title.toUtf8().constData()));
    if (event.notes)
        icalcomponent_add_property(vevent, icalproperty_new_description(event.notes->toUtf8().constData()));
    return vevent;
}

bool isLocalMidnight(const QDateTime &instant, const QTimeZone &localZone)
{
    return instant.toTimeZone(localZone).time() == QTime(0, 0);
}

void stamp(icalcomponent *event, const QDateTime &now)
{
    int sequence = 0;
    if (icalproperty *property = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY))
        sequence = icalproperty_get_sequence(property);
    removeProperties(event, ICAL_SEQUENCE_PROPERTY);
    removeProperties(event, ICAL_DTSTAMP_PROPERTY);
    removeProperties(event, ICAL_LASTMODIFIED_PROPERTY);
    icalcomponent_add_property(event, icalproperty_new_dtstamp(utcTime(now)));
    icalcomponent_add_property(event, icalproperty_new_lastmodified(utcTime(now)));
    icalcomponent_add_property(event, icalproperty_new_sequence(sequence < 0 || sequence == INT_MAX ? 1 : sequence + 1));
}

void applyChange(icalcomponent *event, const CalendarStore::EventChange &change, const EventZones &zones,
                 const WrittenZone &fallback, const QTimeZone &localZone, const QDateTime &now)
{
    bool wasAllDay = false;
    if (icalproperty *start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY))
        wasAllDay = icalproperty_get_dtstart(start).is_date;
    const bool asDates = wasAllDay && change.end > change.start && isLocalMidnight(change.start, localZone)
        && isLocalMidnight(change.end, localZone);
    removeProperties(event, ICAL_DTSTART_PROPERTY);
    removeProperties(event, ICAL_DTEND_PROPERTY);
    removeProperties(event, ICAL_DURATION_PROPERTY);
    if (asDates) {
        icalcomponent_add_property(event, icalproperty_vanew_dtstart(dateOf(change.start.toTimeZone(localZone).date()),
                                                                     icalparameter_new_value(ICAL_VALUE_DATE), nullptr));
        icalcomponent_add_property(event, icalproperty_vanew_dtend(dateOf(change.end.toTimeZone(localZone).date()),
                                                                   icalparameter_new_value(ICAL_VALUE_DATE), nullptr));
    } else {
        const WrittenZone &startZone = zones.start ? *zones.start : fallback;
        const WrittenZone &endZone = zones.end ? *zones.end : startZone;
        icalcomponent_add_property(event, dateTimeProperty(ICAL_DTSTART_PROPERTY, change.start, startZone, localZone));
        icalcomponent_add_property(event, dateTimeProperty(ICAL_DTEND_PROPERTY, change.end, endZone, localZone));
    }
    removeProperties(event, ICAL_SUMMARY_PROPERTY);
    icalcomponent_add_property(event, icalproperty_new_summary(change.title.toUtf8().constData()));
    removeProperties(event, ICAL_DESCRIPTION_PROPERTY);
    if (change.notes)
        icalcomponent_add_property(event, icalproperty_new_description(change.notes->toUtf8().constData()));
    stamp(event, now);
}

void stripRecurrence(icalcomponent *event)
{
    removeProperties(event, ICAL_RRULE_PROPERTY);
    removeProperties(event, ICAL_RDATE_PROPERTY);
    removeProperties(event, ICAL_EXDATE_PROPERTY);
    removeProperties(event, ICAL_EXRULE_PROPERTY);
    removeProperties(event, ICAL_RECURRENCEID_PROPERTY);
}

} // namespace Tessaline::Platform::ICalEvents
