// The calendar tools: the coming days as an event list, and a new event, a
// change or a deletion proposed on a card. Nothing is written here: each
// card's action writes when the user presses its button, through the
// calendar service it holds, with its own copy of what it needs.
#include "Tessaline/Tools/ToolRegistry.h"

#include "Tessaline/Conversation/Widgets/CalendarWidgets.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Tools/ToolHandling.h"

#include <algorithm>
#include <QSet>

namespace Tessaline {

namespace {

using R = ToolRegistry;

const QString missingEventID = QStringLiteral("Missing event_id. Call get_calendar_events first.");

WidgetIcon calendarMark()
{
    return WidgetIcon::app(WidgetIcon::Mark::appleCalendar);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString noSuchCalendar(const QString &name, const QStringList &titles)
{
    return QStringLiteral("There's no calendar called ") + quoted(name) + QStringLiteral(". Calendars: ")
        + titles.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// The first title equal to `name` ignoring case.
std::optional<QString> matchingCalendar(const QStringList &titles, const QString &name)
{
    for (const QString &title : titles)
        if (title.compare(name, Qt::CaseInsensitive) == 0)
            return title;
    return std::nullopt;
}

QCoro::Task<QString> listCall(CalendarService *calendar, QPointer<QObject> conversation, QByteArray arguments,
                              ToolContext context)
{
    const std::optional<qint64> asked = R::intField(arguments, QStringLiteral("days_ahead"));
    const int days = asked ? int(std::clamp<qint64>(*asked, 1, CalendarService::maximumListedDays)) : 7;
    const auto upcoming = co_await calendar->upcomingEventsDetailed(days);
    if (!upcoming)
        co_return upcoming.error().message;
    const QList<CalendarService::EventSummary> merged = R::mergeCalendarEvents(*upcoming);
    Q_UNUSED(conversation);
    context.emit(AgentEvent::widget(NotchWidget::make(R::calendarReadPayload(merged, days, calendarMark()))));
    const QStringList writable = co_await calendar->writableCalendars();
    QString text = CalendarService::describe(merged, days);
    if (!writable.isEmpty())
        text += QStringLiteral("\nCalendars new events can go into (default first): ")
            + writable.join(QStringLiteral(", "));
    co_return text;
}

QCoro::Task<QString> composeCall(CalendarService *calendar, QPointer<QObject> conversation, QByteArray arguments,
                                 ToolContext context)
{
    const auto title = R::stringField(arguments, QStringLiteral("title"));
    const auto start = R::stringField(arguments, QStringLiteral("start"));
    if (!title || !start)
        co_return QStringLiteral("Missing title or start time.");
    const QTimeZone zone = calendar->currentTimeZone();
    const auto timing = CalendarEventTiming::make(*start, R::stringField(arguments, QStringLiteral("end")), zone);
    if (!timing)
        co_return CalendarEventTiming::description(timing.error());

    const auto named = R::stringField(arguments, QStringLiteral("calendar"));
    std::optional<QString> shown;
    std::optional<QString> passed;
    if (named && !ToolHandling::trimmedSpacesAndTabs(*named).isEmpty()) {
        const QStringList titles = co_await calendar->writableCalendars();
        if (titles.isEmpty())
            co_return QStringLiteral("Calendar access is not granted, so no event was drafted.");
        shown = matchingCalendar(titles, *named);
        if (!shown)
            co_return noSuchCalendar(*named, titles);
        passed = *named;
    } else {
        shown = calendar->defaultCalendarName();
    }

    CalendarComposePayload payload;
    payload.icon = calendarMark();
    payload.title = *title;
    payload.timing = *timing;
    payload.notes = R::stringField(arguments, QStringLiteral("notes")).value_or(QString());
    payload.heading = QStringLiteral("New event");
    payload.calendarName = shown;
    payload.saveTitle = QStringLiteral("Save");
    payload.workingLabel = QStringLiteral("Adding");
    payload.doneLabel = QStringLiteral("Added");
    payload.successPrefix = QStringLiteral("Created \"");
    payload.create = [calendar, passed](QString eventTitle, QString eventStart, std::optional<QString> eventEnd,
                                        std::optional<QString> eventNotes) {
        return calendar->createEvent(std::move(eventTitle), std::move(eventStart), std::move(eventEnd),
                                     std::move(eventNotes), passed);
    };
    payload.conversation = conversation;
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    co_return QStringLiteral("Event draft shown for review: ") + timing->reviewSummary()
        + QStringLiteral(". Use these exact local times in your reply. It has NOT been created; the user can edit it "
                         "and press Save.");
}

QCoro::Task<QString> editCall(CalendarService *calendar, QPointer<QObject> conversation, QByteArray arguments,
                              ToolContext context)
{
    const auto id = R::stringField(arguments, QStringLiteral("event_id"));
    if (!id)
        co_return missingEventID;
    const auto found = co_await calendar->details(*id);
    if (!found)
        co_return found.error().message;
    const CalendarService::EventDetails event = *found;
    const QTimeZone zone = calendar->currentTimeZone();

    const QString startText = R::stringField(arguments, QStringLiteral("start"))
                                  .value_or(CalendarEventTiming::internetDateTime(event.start, zone));
    QString endText;
    if (const auto end = R::stringField(arguments, QStringLiteral("end"))) {
        endText = *end;
    } else {
        // Moved without an end, the event keeps its length.
        const auto movedStart = CalendarEventTiming::parse(startText, zone, false);
        if (!movedStart)
            co_return CalendarEventTiming::description(CalendarEventTiming::ValidationError::start);
        endText = CalendarEventTiming::internetDateTime(movedStart->addMSecs(event.start.msecsTo(event.end)), zone);
    }
    const auto timing = CalendarEventTiming::make(startText, endText, zone);
    if (!timing)
        co_return CalendarEventTiming::description(timing.error());

    const auto named = R::stringField(arguments, QStringLiteral("calendar"));
    if (named) {
        const QStringList titles = co_await calendar->writableCalendars();
        if (!matchingCalendar(titles, *named))
            co_return noSuchCalendar(*named, titles);
    }

    CalendarComposePayload payload;
    payload.icon = calendarMark();
    payload.title = R::stringField(arguments, QStringLiteral("title")).value_or(event.title);
    payload.timing = *timing;
    payload.notes = R::stringField(arguments, QStringLiteral("notes")).value_or(event.notes);
    payload.heading = event.repeats ? QStringLiteral("Edit this occurrence") : QStringLiteral("Edit event");
    payload.calendarName = named.value_or(event.calendar);
    payload.saveTitle = QStringLiteral("Save");
    payload.workingLabel = QStringLiteral("Saving");
    payload.doneLabel = QStringLiteral("Saved");
    payload.successPrefix = QStringLiteral("Updated \"");
    payload.create = [calendar, eventID = event.id, named](QString eventTitle, QString eventStart,
                                                           std::optional<QString> eventEnd,
                                                           std::optional<QString> eventNotes) {
        return calendar->updateEvent(eventID, std::move(eventTitle), std::move(eventStart), std::move(eventEnd),
                                     std::move(eventNotes), named);
    };
    payload.conversation = conversation;
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    co_return QStringLiteral("Edit shown for review: ") + timing->reviewSummary()
        + QStringLiteral(". It has NOT been saved; the user can adjust it and press Save.");
}

QCoro::Task<QString> deleteCall(CalendarService *calendar, QPointer<QObject> conversation, QByteArray arguments,
                                ToolContext context)
{
    const auto id = R::stringField(arguments, QStringLiteral("event_id"));
    if (!id)
        co_return missingEventID;
    const auto found = co_await calendar->details(*id);
    if (!found)
        co_return found.error().message;
    const CalendarService::EventDetails event = *found;

    CalendarDeletePayload payload;
    payload.title = event.title;
    payload.when = R::calendarWhen(event, calendar->currentTimeZone());
    payload.calendarName = event.calendar;
    payload.repeats = event.repeats;
    payload.deleteEvent = [calendar, eventID = event.id] { return calendar->deleteEvent(eventID); };
    payload.conversation = conversation;
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    co_return QStringLiteral("Asked the user to confirm deleting ") + quoted(event.title) + QStringLiteral(" (")
        + R::calendarWhen(event, calendar->currentTimeZone()) + QStringLiteral("). It has NOT been deleted yet.");
}

using Call = QCoro::Task<QString> (*)(CalendarService *, QPointer<QObject>, QByteArray, ToolContext);

ToolSpec calendarTool(const QString &name, const QString &label, CalendarService &calendar,
                      QPointer<QObject> conversation, Call call)
{
    return ToolHandling::bundledTool(name, label,
                                     [calendar = &calendar, conversation, call](QByteArray arguments, ToolContext context) {
                                         return call(calendar, conversation, std::move(arguments), std::move(context));
                                     });
}

} // namespace

QList<CalendarService::EventSummary> ToolRegistry::mergeCalendarEvents(QList<CalendarService::EventSummary> events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const auto &a, const auto &b) { return a.start < b.start; });
    QSet<QString> seen;
    QList<CalendarService::EventSummary> merged;
    for (CalendarService::EventSummary &event : events) {
        const QString key = event.title.toLower() + QLatin1Char('@') + QString::number(event.start.toSecsSinceEpoch() / 60);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        merged << std::move(event);
    }
    return merged;
}

CalendarReadPayload ToolRegistry::calendarReadPayload(const QList<CalendarService::EventSummary> &events, int days,
                                                      const WidgetIcon &icon)
{
    CalendarReadPayload payload;
    payload.icon = icon;
    payload.heading = days == 1 ? QStringLiteral("Next 24 hours")
                                : QStringLiteral("Next ") + QString::number(days) + QStringLiteral(" days");
    for (const CalendarService::EventSummary &event : events)
        payload.events << CalendarReadPayload::Event{event.id, event.title, event.day, event.time, event.calendar};
    return payload;
}

QString ToolRegistry::calendarWhen(const CalendarService::EventDetails &event, const QTimeZone &timeZone)
{
    const CalendarEventTiming::Formatter day(QStringLiteral("EEE d MMM"), timeZone, nullptr);
    if (event.isAllDay)
        return day.format(event.start) + QStringLiteral(", all day");
    const CalendarEventTiming::Formatter time(QStringLiteral("HH:mm"), timeZone, nullptr);
    return day.format(event.start) + QStringLiteral(", ") + time.format(event.start) + QChar(0x2013)
        + time.format(event.end);
}

ToolSpec ToolRegistry::getCalendarEvents(CalendarService &calendar, QPointer<QObject> conversation)
{
    return calendarTool(QStringLiteral("get_calendar_events"), QStringLiteral("Checking your calendar…"), calendar,
                        std::move(conversation), &listCall);
}

ToolSpec ToolRegistry::createCalendarEvent(CalendarService &calendar, QPointer<QObject> conversation)
{
    return calendarTool(QStringLiteral("compose_calendar_event"), QStringLiteral("Drafting the event…"), calendar,
                        std::move(conversation), &composeCall);
}

ToolSpec ToolRegistry::editCalendarEvent(CalendarService &calendar, QPointer<QObject> conversation)
{
    return calendarTool(QStringLiteral("edit_calendar_event"), QStringLiteral("Preparing the change…"), calendar,
                        std::move(conversation), &editCall);
}

ToolSpec ToolRegistry::deleteCalendarEvent(CalendarService &calendar, QPointer<QObject> conversation)
{
    return calendarTool(QStringLiteral("delete_calendar_event"), QStringLiteral("Finding the event…"), calendar,
                        std::move(conversation), &deleteCall);
}

} // namespace Tessaline
