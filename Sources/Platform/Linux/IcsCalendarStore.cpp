#include "Platform/Linux/IcsCalendarStore.h"

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <libical/ical.h>

#include <cstdlib>
#include <memory>

TESSALINE_LOGGING_CATEGORY(lcCalendarStore, "CalendarStore")

namespace Tessaline::Platform {

namespace {

struct ComponentDeleter
{
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

// The file's one VCALENDAR, or nothing when the file cannot be read or
// holds anything else or anything libical reports as an error.
Component readCalendar(const QString &path, QString *reason = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file.errorString();
        return nullptr;
    }
    const QByteArray text = file.readAll();
    // libical reads up to the first NUL byte: a file holding one would be
    // read, and written back, without everything after it.
    Component root(text.contains('\0') ? nullptr : icalparser_parse_string(text.constData()));
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT || icalcomponent_count_errors(root.get()) > 0) {
        if (reason)
            *reason = QStringLiteral("The calendar file %1 couldn't be read.").arg(QFileInfo(path).fileName());
        return nullptr;
    }
    return root;
}

QString calendarName(icalcomponent *root)
{
    for (icalproperty *property = icalcomponent_get_first_property(root, ICAL_X_PROPERTY); property;
         property = icalcomponent_get_next_property(root, ICAL_X_PROPERTY)) {
        if (qstrcmp(icalproperty_get_x_name(property), "X-WR-CALNAME") == 0)
            return QString::fromUtf8(icalproperty_get_x(property));
    }
    return {};
}

icaltimetype utcTime(const QDateTime &instant)
{
    return icaltime_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

} // namespace

QString IcsCalendarStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tessaline/Calendars");
}

IcsCalendarStore::IcsCalendarStore(QString folder, Preferences &defaults, Clock &clock)
    : m_folder(std::move(folder)), m_defaults(defaults), m_clock(clock)
{
}

CalendarStore::AuthorizationStatus IcsCalendarStore::authorizationStatus() const
{
    const QJsonValue stored = m_defaults.value(accessGrantedKey);
    if (!stored.isBool())
        return AuthorizationStatus::notDetermined;
    return stored.toBool() ? AuthorizationStatus::fullAccess : AuthorizationStatus::denied;
}

QCoro::Task<bool> IcsCalendarStore::requestFullAccess()
{
    const AuthorizationStatus status = authorizationStatus();
    if (status != AuthorizationStatus::notDetermined)
        co_return status == AuthorizationStatus::fullAccess;
    if (!askForAccess)
        co_return false;
    const bool granted = co_await askForAccess();
    m_defaults.setBool(accessGrantedKey, granted);
    co_return granted;
}

std::optional<CalendarStore::Calendar> IcsCalendarStore::calendarOf(const QFileInfo &info)
{
    const Component root = readCalendar(info.filePath());
    if (!root) {
        qCWarning(lcCalendarStore) << "a calendar file does not parse and is left alone:" << info.fileName();
        return std::nullopt;
    }
    QString title = calendarName(root.get());
    if (title.isEmpty())
        title = info.completeBaseName();
    return Calendar{info.fileName(), title, info.isWritable()};
}

QFileInfoList IcsCalendarStore::calendarFiles() const
{
    return QDir(m_folder).entryInfoList({QStringLiteral("*.ics")}, QDir::Files | QDir::Readable, QDir::Name);
}

QList<CalendarStore::Calendar> IcsCalendarStore::calendars() const
{
    QList<Calendar> found;
    for (const QFileInfo &info : calendarFiles()) {
        if (auto calendar = calendarOf(info))
            found << *calendar;
    }
    return found;
}

std::optional<CalendarStore::Calendar> IcsCalendarStore::defaultCalendarForNewEvents() const
{
    // The first writable calendar: files that cannot be written are not read.
    for (const QFileInfo &info : calendarFiles()) {
        if (!info.isWritable())
            continue;
        if (auto calendar = calendarOf(info))
            return calendar;
    }
    return std::nullopt;
}

std::expected<void, QString> IcsCalendarStore::save(const NewEvent &event, const QString &calendarIdentifier)
{
    // Only a file of the folder itself.
    if (calendarIdentifier.isEmpty() || QFileInfo(calendarIdentifier).fileName() != calendarIdentifier)
        return std::unexpected(QStringLiteral("That calendar isn't there."));
    const QString path = QDir(m_folder).filePath(calendarIdentifier);
    QString reason;
    // Read afresh, so nothing written meanwhile by another program is lost.
    const Component root = readCalendar(path, &reason);
    if (!root)
        return std::unexpected(reason);

    icalcomponent *vevent = icalcomponent_new_vevent();
    const QByteArray uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
    icalcomponent_add_property(vevent, icalproperty_new_uid(uid.constData()));
    icalcomponent_add_property(vevent, icalproperty_new_dtstamp(utcTime(m_clock.wallNow())));
    icalcomponent_add_property(vevent, icalproperty_new_dtstart(utcTime(event.start)));
    icalcomponent_add_property(vevent, icalproperty_new_dtend(utcTime(event.end)));
    icalcomponent_add_property(vevent, icalproperty_new_summary(event.title.toUtf8().constData()));
    if (event.notes)
        icalcomponent_add_property(vevent, icalproperty_new_description(event.notes->toUtf8().constData()));
    icalcomponent_add_component(root.get(), vevent);

    char *text = icalcomponent_as_ical_string_r(root.get());
    const QByteArray bytes(text);
    std::free(text);
    // libical writes some properties it read differently from how they were
    // written (a date-time given as a date, say); a file that would no longer
    // read as a calendar is left as it is.
    if (const Component written(icalparser_parse_string(bytes.constData()));
        !written || icalcomponent_isa(written.get()) != ICAL_VCALENDAR_COMPONENT || icalcomponent_count_errors(written.get()) > 0
        || calendarName(written.get()) != calendarName(root.get())
        || icalcomponent_count_components(written.get(), ICAL_ANY_COMPONENT)
               != icalcomponent_count_components(root.get(), ICAL_ANY_COMPONENT))
        return std::unexpected(QStringLiteral("The calendar file %1 couldn't be updated without damaging it.").arg(calendarIdentifier));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return std::unexpected(file.errorString());
    qCInfo(lcCalendarStore) << "event saved";
    return {};
}

} // namespace Tessaline::Platform
