#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace Tessaline::Testing {

// A calendars folder in a temporary directory: .ics files written as the
// test says and read back through libical, independently of the store.
class CalendarFolder
{
public:
    struct Event
    {
        QString uid;
        QString summary;
        std::optional<QString> description;
        QDateTime start;
        QDateTime end;
        // The series' own parts: RECURRENCE-ID of an override, the EXDATEs
        // and whether an RRULE is there.
        std::optional<QDateTime> recurrenceId;
        QList<QDateTime> exdates;
        bool hasRule = false;
        // The times as the file writes them, parameters and all
        // ("DTSTART;TZID=America/New_York:20260108T090000"); empty when
        // the event has none.
        QString writtenStart;
        QString writtenEnd;
        QString writtenRecurrenceId;
    };

    CalendarFolder();

    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString filePath(const QString &fileName) const { return m_dir.filePath(fileName); }

    // An empty VCALENDAR titled `title` (no X-WR-CALNAME when empty); a
    // read-only one cannot be written by the user.
    void addCalendar(const QString &fileName, const QString &title, bool writable = true);
    // Any bytes, for files that must not parse.
    void writeFile(const QString &fileName, const QByteArray &bytes);
    [[nodiscard]] QByteArray readFile(const QString &fileName) const;

    // The VEVENTs of a calendar file, in file order. Times are read in the
    // zone their TZID names (the file's own VTIMEZONE, else the system's
    // zone database) or UTC.
    [[nodiscard]] QList<Event> events(const QString &fileName) const;
    // The same of any VCALENDAR text.
    [[nodiscard]] static QList<Event> eventsOf(const QByteArray &calendar);
    // The TZIDs of the VTIMEZONEs a calendar file defines, in file order.
    [[nodiscard]] QStringList timeZones(const QString &fileName) const;
    [[nodiscard]] static QStringList timeZonesOf(const QByteArray &calendar);

private:
    QTemporaryDir m_dir;
};

} // namespace Tessaline::Testing
