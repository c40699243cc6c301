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
    QList<Event> found;
    icalcomponent *root = icalparser_parse_string(readFile(fileName).constData());
    if (!root)
        return found;
    auto instant = [](icaltimetype time) {
        return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(time, time.zone)), QTimeZone::utc());
    };
    for (icalcomponent *event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        Event read;
        read.uid = QString::fromUtf8(icalcomponent_get_uid(event));
        read.summary = QString::fromUtf8(icalcomponent_get_summary(event));
        if (const char *description = icalcomponent_get_description(event))
            read.description = QString::fromUtf8(description);
        read.start = instant(icalcomponent_get_dtstart(event));
        read.end = instant(icalcomponent_get_dtend(event));
        found << read;
    }
    icalcomponent_free(root);
    return found;
}

} // namespace Tessaline::Testing
