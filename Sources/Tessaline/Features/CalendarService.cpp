#include "Tessaline/Features/CalendarService.h"

#include "Tessaline/Core/Logging.h"

#include <QStringList>

TESSALINE_LOGGING_CATEGORY(lcCalendar, "Calendar")

namespace Tessaline {

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

CalendarService::CalendarService(std::shared_ptr<Platform::CalendarStore> store,
                                 std::function<QTimeZone()> currentTimeZone)
    : m_store(std::move(store)), m_currentTimeZone(std::move(currentTimeZone))
{
    if (!m_currentTimeZone)
        m_currentTimeZone = [] { return QTimeZone::systemTimeZone(); };
}

QCoro::Task<bool> CalendarService::requestAccess()
{
    if (m_store->authorizationStatus() == Platform::CalendarStore::AuthorizationStatus::fullAccess)
        co_return true;
    co_return co_await m_store->requestFullAccess();
}

std::optional<QString> CalendarService::defaultCalendarName() const
{
    if (m_store->authorizationStatus() != Platform::CalendarStore::AuthorizationStatus::fullAccess)
        return std::nullopt;
    if (const auto calendar = m_store->defaultCalendarForNewEvents())
        return calendar->title;
    return std::nullopt;
}

std::expected<Platform::CalendarStore::Calendar, ServiceFailure>
CalendarService::calendar(const std::optional<QString> &named) const
{
    const QString name = named.value_or(QString()).trimmed();
    if (name.isEmpty()) {
        if (auto calendar = m_store->defaultCalendarForNewEvents())
            return *calendar;
        return std::unexpected(ServiceFailure{
            QStringLiteral("There's no default calendar to add events to. Pick one in the Calendar app's settings.")});
    }
    QStringList writable;
    for (const auto &calendar : m_store->calendars()) {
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
    const auto chosen = this->calendar(calendar);
    if (!chosen)
        co_return QString(chosen.error().message);
    const auto saved = m_store->save({title, timing->start, timing->end, notes}, chosen->identifier);
    if (!saved) {
        qCWarning(lcCalendar) << "the event was not saved";
        co_return QStringLiteral("Failed to create the event: ") + saved.error();
    }
    const CalendarEventTiming::Formatter when(QStringLiteral("EEE d MMM, HH:mm"), zone, nullptr);
    co_return QStringLiteral("Created ") + quoted(title) + QStringLiteral(" on ") + when.format(timing->start)
        + QLatin1Char('.');
}

} // namespace Tessaline
