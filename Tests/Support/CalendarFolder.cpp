#include "CalendarFolder.h"

#include <QFile>
#include <QTimeZone>

#include <libical/ical.h>

namespace Tessaline::Testing {

CalendarFolder::CalendarFolder() = default;

void CalendarFolder::addCalendar(const QString &fileName, const QString &title, bool writable)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tests//Calendar//EN\r\n";
    if (!title.isEmpty())
        text += "X-WR-CALNAME:" + title.toUtf8() + "\r\n";
    text += "END:VCALENDAR\r\n";
    writeFile(fileName, text);
    if (!writable)
        QFile::setPermissions(filePath(fileName), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
}

void CalendarFolder::writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(filePath(fileName));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray CalendarFolder::readFile(const QString &fileName) const
{
    QFile file(filePath(fileName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<CalendarFolder::Event> CalendarFolder::events(const QString &fileName) const
{
    return eventsOf(readFile(fileName));
}

QList<CalendarFolder::Event> CalendarFolder::eventsOf(const QByteArray &calendar)
{
    QList<Event> found;
    icalcomponent *root = icalparser_parse_string(calendar.constData());
    if (!root)
        return found;
    // UTC, or the zone its TZID names: the file's own VTIMEZONE, else the
    // system's database.
    auto instantOf = [root](icalproperty *property, icaltimetype time) {
        if (icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
            const char *name = icalparameter_get_tzid(tzid);
            if (icaltimezone *own = icalcomponent_get_timezone(root, name)) {
                time.zone = nullptr;
                return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(time, own)), QTimeZone::utc());
            }
            const QDateTime local(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, time.second),
                                  QTimeZone(QByteArray(name)));
            return local.toUTC();
        }
        return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(time, time.zone)), QTimeZone::utc());
    };
    auto written = [](icalcomponent *event, icalproperty_kind kind) {
        icalproperty *property = icalcomponent_get_first_property(event, kind);
        if (!property)
            return QString();
        // Unfolded: libical folds lines at 75 octets.
        return QString::fromUtf8(QByteArray(icalproperty_as_ical_string(property)).replace("\r\n ", "")).trimmed();
    };
    auto instant = [&](icalcomponent *event, icalproperty_kind kind) {
        icalproperty *property = icalcomponent_get_first_property(event, kind);
        if (!property)
            return QDateTime();
        return instantOf(property, icalvalue_get_datetime(icalproperty_get_value(property)));
    };
    for (icalcomponent *event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        Event read;
        read.uid = QString::fromUtf8(icalcomponent_get_uid(event));
        read.summary = QString::fromUtf8(icalcomponent_get_summary(event));
        if (const char *description = icalcomponent_get_description(event))
            read.description = QString::fromUtf8(description);
        read.start = instant(event, ICAL_DTSTART_PROPERTY);
        read.end = instant(event, ICAL_DTEND_PROPERTY);
        if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY))
            read.recurrenceId = instant(event, ICAL_RECURRENCEID_PROPERTY);
        for (icalproperty *exdate = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); exdate;
             exdate = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
            read.exdates << instantOf(exdate, icalproperty_get_exdate(exdate));
        read.hasRule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) != nullptr;
        read.writtenStart = written(event, ICAL_DTSTART_PROPERTY);
        read.writtenEnd = written(event, ICAL_DTEND_PROPERTY);
        read.writtenRecurrenceId = written(event, ICAL_RECURRENCEID_PROPERTY);
        found << read;
    }
    icalcomponent_free(root);
    return found;
}

QStringList CalendarFolder::timeZones(const QString &fileName) const
{
    return timeZonesOf(readFile(fileName));
}

QStringList CalendarFolder::timeZonesOf(const QByteArray &calendar)
{
    QStringList found;
    icalcomponent *root = icalparser_parse_string(calendar.constData());
    if (!root)
        return found;
    for (icalcomponent *zone = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT)) {
        if (icalproperty *tzid = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY))
            found << QString::fromUtf8(icalproperty_get_tzid(tzid));
    }
    icalcomponent_free(root);
    return found;
}

} // namespace Tessaline::Testing
