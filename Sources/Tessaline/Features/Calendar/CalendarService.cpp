#include "Tessaline/Features/Calendar/CalendarService.h"

#include "Tessaline/Core/Logging.h"

#include <QCoro/QCoroFuture>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

TESSALINE_LOGGING_CATEGORY(lcCalendar, "Calendar")

namespace Tessaline {

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

std::expected<Platform::CalendarStore::Calendar, ServiceFailure> resolveCalendar(const Platform::CalendarStore &store,
                                                                                   const std::optional<QString> &named)
{
    const QString name = named.value_or(QString()).trimmed();
    if (name.isEmpty()) {
        if (auto calendar = store.defaultCalendarForNewEvents())
            return *calendar;
        return std::unexpected(ServiceFailure{
            QStringLiteral("There's no default calendar to add events to. Pick one in the Calendar app's settings.")});
    }
    QStringList writable;
    for (const auto &calendar : store.calendars()) {
        if (!calendar.allowsContentModifications)
            continue;
        if (calendar.title.compare(name, Qt::CaseInsensitive) == 0)
            return calendar;
        writable << calendar.title;
    }
    return std::unexpected(ServiceFailure{QStringLiteral("There's no calendar called ") + quoted(name)
                                          + QStringLiteral(" that can be changed. Calendars: ")
                                          + writable.join(QStringLiteral(", ")) + QLatin1Char('.')});
}

// Chooses the calendar and writes the event: file work, run on a worker
// thread. The failure is the sentence for the user.
std::expected<void, QString> saveNewEvent(std::shared_ptr<Platform::CalendarStore> store,
                                          Platform::CalendarStore::NewEvent event, std::optional<QString> named)
{
    const auto chosen = resolveCalendar(*store, named);
    if (!chosen)
        return std::unexpected(chosen.error().message);
    const auto saved = store->save(event, chosen->identifier);
    if (!saved) {
        TESSALINE_LOG_ERROR(lcCalendar, "the event was not saved");
        return std::unexpected(QStringLiteral("Failed to create the event: ") + saved.error());
    }
    return {};
}

} // namespace

CalendarService::CalendarService(std::shared_ptr<Platform::CalendarStore> store,
                                 std::function<QTimeZone()> currentTimeZone)
    : m_store(std::move(store)), m_currentTimeZone(std::move(currentTimeZone))
{
    if (!m_currentTimeZone)
        m_currentTimeZone = [] { return QTimeZone::systemTimeZone(); };
}

bool CalendarService::hasFullAccess() const
{
    return m_store->authorizationStatus() == Platform::CalendarStore::AuthorizationStatus::fullAccess;
}

QCoro::Task<bool> CalendarService::requestAccess()
{
    co_return co_await m_store->requestFullAccess();
}

std::optional<QString> CalendarService::defaultCalendarName() const
{
    if (!hasFullAccess())
        return std::nullopt;
    if (const auto calendar = m_store->defaultCalendarForNewEvents())
        return calendar->title;
    return std::nullopt;
}

QCoro::Task<QString> CalendarService::createEvent(QString title, QString startString,
                                                  std::optional<QString> endString, std::optional<QString> notes,
                                                  std::optional<QString> calendar)
{
    if (!co_await requestAccess())
        co_return QStringLiteral("Calendar access is not granted, so the event was not created.");
    const QTimeZone zone = currentTimeZone();
    const auto timing = CalendarEventTiming::make(startString, endString, zone);
    if (!timing)
        co_return CalendarEventTiming::description(timing.error());
    // The calendar files are read and written off the main thread.
    const Platform::CalendarStore::NewEvent event{title, timing->start, timing->end, notes};
    const auto saved = co_await QtConcurrent::run(saveNewEvent, m_store, event, calendar);
    if (!saved)
        co_return saved.error();
    const CalendarEventTiming::Formatter when(QStringLiteral("EEE d MMM, HH:mm"), zone, nullptr);
    co_return QStringLiteral("Created ") + quoted(title) + QStringLiteral(" on ") + when.format(timing->start)
        + QLatin1Char('.');
}

} // namespace Tessaline
