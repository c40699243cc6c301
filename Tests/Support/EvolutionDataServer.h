#pragma once

#include "CalendarFolder.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

namespace Tessaline::Testing {

// Evolution Data Server on the test's session bus: its source registry and
// calendar factory, started by the test with a configuration, data and cache
// folder of their own, and ended by their process ids. The calendars and
// events are made and read back through libecal, as the desktop's other
// calendar programs do.
class EvolutionDataServer
{
public:
    EvolutionDataServer();
    ~EvolutionDataServer();
    EvolutionDataServer(const EvolutionDataServer &) = delete;
    EvolutionDataServer &operator=(const EvolutionDataServer &) = delete;

    // Starts both and waits until they own their names on the bus; false
    // (with why()) when either does not.
    [[nodiscard]] bool start();
    [[nodiscard]] const QString &why() const { return m_why; }

    // A new local calendar ("On This Computer"); its source's UID, empty on
    // failure. A colour, when given, is the one calendar programs show.
    [[nodiscard]] QString addCalendar(const QString &title, const QString &color = {});
    // A subscription to the calendar at `address` (read-only).
    [[nodiscard]] QString addSubscription(const QString &title, const QUrl &address);
    // Removes a calendar source and what it holds.
    bool removeCalendar(const QString &calendar);
    // Turns a calendar source (the built-in "system-calendar", "birthdays")
    // on or off, as a calendar program's list of calendars does.
    bool setEnabled(const QString &calendar, bool enabled);
    // Writes a VCALENDAR's events into a calendar, as a calendar program
    // imports them (time zones, series and their detached occurrences).
    bool receive(const QString &calendar, const QByteArray &vcalendar);
    // Changes an event (with RECURRENCE-ID: that one occurrence).
    bool modify(const QString &calendar, const QByteArray &vevent);
    // Removes an event, or the one occurrence `rid` names.
    bool remove(const QString &calendar, const QString &uid, const QByteArray &rid = {});

    // The events a calendar holds, each component read as a calendar file
    // would be (with the definitions of the zones it names, as the calendar
    // gives them); masters before detached occurrences.
    [[nodiscard]] QList<CalendarFolder::Event> events(const QString &calendar);
    // The TZIDs of the VTIMEZONEs a local calendar keeps beside its events,
    // as its backend has written them to its file.
    [[nodiscard]] QStringList timeZones(const QString &calendar) const;

    struct Clients;

private:
    bool fail(QString why);
    bool startProgram(QProcess &process, const QString &program, const QStringList &arguments, const QString &name);

    QTemporaryDir m_home;
    QProcess m_registry;
    QProcess m_factory;
    std::unique_ptr<Clients> m_clients;
    QString m_why;
};

} // namespace Tessaline::Testing
