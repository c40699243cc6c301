#include "Tessaline/Features/Calendar/CalendarService.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/IcuText.h"
#include "Tessaline/Core/Logging.h"

#include <QCoro/QCoroFuture>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <chrono>

TESSALINE_LOGGING_CATEGORY(lcCalendar, "Calendar")

namespace Tessaline {

namespace {

using Calendar = Platform::CalendarStore::Calendar;
using Event = Platform::CalendarStore::Event;

// An occurrence is looked up within this much of its start, and matches
// when its start is less than a second off.
constexpr qint64 lookupMarginSeconds = 60;
constexpr qint64 sameStartMilliseconds = 1000;
constexpr qint64 defaultDurationSeconds = 3600;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

const QString &untitled()
{
    static const QString text = QStringLiteral("Untitled");
    return text;
}

QString whenText(const QDateTime &start, const QTimeZone &zone)
{
    const CalendarEventTiming::Formatter when(QStringLiteral("EEE d MMM, HH:mm"), zone, nullptr);
    return when.format(start);
}

QString readOnlySentence(const Event &event)
{
    return quoted(event.title.value_or(QStringLiteral("This event")))
        + QStringLiteral(" is in a calendar that can't be changed from this computer.");
}

bool allowsChanges(const Event &event)
{
    return event.calendar && event.calendar->allowsContentModifications;
}

std::expected<Calendar, ServiceFailure> resolveCalendar(const Platform::CalendarStore &store,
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

// The occurrence an identifier names, as the store has it now: within a
// minute of the start the identifier carries, else the event itself when
// its start is the same; nothing once the start has moved.
std::optional<Event> findOccurrence(const Platform::CalendarStore &store, const QString &occurrenceID,
                                    const QTimeZone &zone)
{
    const auto parsed = CalendarService::parseOccurrenceID(occurrenceID);
    if (parsed.identifier.isEmpty())
        return std::nullopt;
    if (!parsed.start)
        return store.event(parsed.identifier, zone);
    const QDateTime start = *parsed.start;
    if (!start.isValid())
        return std::nullopt;
    auto sameStart = [&start](const Event &event) {
        return std::abs(event.start.msecsTo(start)) < sameStartMilliseconds;
    };
    for (const Event &event :
         store.events(start.addSecs(-lookupMarginSeconds), start.addSecs(lookupMarginSeconds), zone)) {
        if (event.identifier == parsed.identifier && sameStart(event))
            return event;
    }
    if (auto event = store.event(parsed.identifier, zone); event && sameStart(*event))
        return event;
    return std::nullopt;
}

// What the calendar tools' writes do on the worker thread; each returns the
// sentence for the user.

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

QString changeOccurrence(std::shared_ptr<Platform::CalendarStore> store, QString id, QString title,
                         QString startString, std::optional<QString> endString, std::optional<QString> notes,
                         std::optional<QString> calendar, QTimeZone zone)
{
    const auto found = findOccurrence(*store, id, zone);
    if (!found)
        return QStringLiteral("That event isn't in Calendar any more, so nothing was changed.");
    if (!allowsChanges(*found))
        return readOnlySentence(*found);
    const auto timing = CalendarEventTiming::make(startString, endString, zone);
    if (!timing)
        return CalendarEventTiming::description(timing.error());

    Platform::CalendarStore::EventChange change{title, timing->start, timing->end, notes, std::nullopt};
    // A move only when another calendar than the event's own is named.
    static const QRegularExpression horizontalSpace(QStringLiteral("^[ \\t]+|[ \\t]+\\z"));
    const QString named = calendar.value_or(QString()).remove(horizontalSpace);
    if (!named.isEmpty() && named.compare(found->calendar->title, Qt::CaseInsensitive) != 0) {
        const auto chosen = resolveCalendar(*store, calendar);
        if (!chosen)
            return chosen.error().message;
        change.calendarIdentifier = chosen->identifier;
    }
    if (const auto saved = store->save(*found, change, zone); !saved) {
        TESSALINE_LOG_ERROR(lcCalendar, "the event was not changed");
        return QStringLiteral("Couldn't change the event: ") + saved.error();
    }
    return QStringLiteral("Updated ") + quoted(title) + QStringLiteral(" to ") + whenText(timing->start, zone)
        + QLatin1Char('.');
}

QString removeOccurrence(std::shared_ptr<Platform::CalendarStore> store, QString id, QTimeZone zone)
{
    const auto found = findOccurrence(*store, id, zone);
    if (!found)
        return QStringLiteral("That event isn't in Calendar any more.");
    if (!allowsChanges(*found))
        return readOnlySentence(*found);
    if (const auto removed = store->remove(*found, zone); !removed) {
        TESSALINE_LOG_ERROR(lcCalendar, "the event was not deleted");
        return QStringLiteral("Couldn't delete the event: ") + removed.error();
    }
    return QStringLiteral("Deleted ") + quoted(found->title.value_or(untitled())) + QLatin1Char('.');
}

QList<Event> listEvents(std::shared_ptr<Platform::CalendarStore> store, QDateTime from, QDateTime to, QTimeZone zone)
{
    return store->events(from, to, zone);
}

std::optional<Event> lookUp(std::shared_ptr<Platform::CalendarStore> store, QString id, QTimeZone zone)
{
    return findOccurrence(*store, id, zone);
}

QStringList sortedWritableCalendars(std::shared_ptr<Platform::CalendarStore> store)
{
    const std::optional<Calendar> fallback = store->defaultCalendarForNewEvents();
    QList<Calendar> writable;
    for (const Calendar &calendar : store->calendars()) {
        if (calendar.allowsContentModifications)
            writable << calendar;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_SUCCESS(status))
        collator->setStrength(icu::Collator::SECONDARY); // letter case does not count
    auto before = [&](const Calendar &a, const Calendar &b) {
        const bool aDefault = fallback && a.identifier == fallback->identifier;
        const bool bDefault = fallback && b.identifier == fallback->identifier;
        if (aDefault != bDefault)
            return aDefault;
        if (aDefault)
            return false;
        // Folded first: some locales' collations (en_US_POSIX) order by case.
        const QString left = a.title.toCaseFolded();
        const QString right = b.title.toCaseFolded();
        if (!collator)
            return left < right;
        UErrorCode compared = U_ZERO_ERROR;
        return collator->compare(toIcu(left), toIcu(right), compared) == UCOL_LESS;
    };
    std::stable_sort(writable.begin(), writable.end(), before);
    QStringList titles;
    QSet<QString> seen;
    for (const Calendar &calendar : writable) {
        const QString folded = calendar.title.toLower();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        titles << calendar.title;
    }
    return titles;
}

} // namespace

CalendarService::CalendarService(std::shared_ptr<Platform::CalendarStore> store,
                                 std::function<QTimeZone()> currentTimeZone, const Clock *clock)
    : m_store(std::move(store)), m_currentTimeZone(std::move(currentTimeZone)), m_clock(clock)
{
    if (!m_currentTimeZone)
        m_currentTimeZone = [] { return QTimeZone::systemTimeZone(); };
}

QDateTime CalendarService::now() const
{
    return m_clock ? m_clock->wallNow() : QDateTime::currentDateTimeUtc();
}

QString CalendarService::accessNotGrantedSentence()
{
    return QStringLiteral("Calendar access is not granted. The user can enable it in Tessaline's Settings → Privacy "
                          "→ Calendars.");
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

QString CalendarService::occurrenceID(const QString &identifier, const QDateTime &start)
{
    return identifier + QLatin1Char('|') + QString::number(start.toSecsSinceEpoch());
}

std::optional<QString> CalendarService::occurrenceID(const Platform::CalendarStore::Event &event)
{
    if (!event.identifier || !event.start.isValid())
        return std::nullopt;
    return occurrenceID(*event.identifier, event.start);
}

CalendarService::ParsedOccurrenceID CalendarService::parseOccurrenceID(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype bar = trimmed.lastIndexOf(QLatin1Char('|'));
    if (bar < 0)
        return {trimmed, std::nullopt};
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+\\z"));
    const QString seconds = trimmed.mid(bar + 1);
    if (!integer.match(seconds).hasMatch())
        return {trimmed, std::nullopt};
    bool fits = false;
    const qint64 value = seconds.toLongLong(&fits);
    if (!fits)
        return {trimmed, std::nullopt};
    return {trimmed.left(bar), QDateTime::fromSecsSinceEpoch(value, QTimeZone::utc())};
}

QCoro::Task<std::expected<QList<CalendarService::EventSummary>, ServiceFailure>>
CalendarService::upcomingEventsDetailed(int days)
{
    if (!co_await requestAccess())
        co_return std::unexpected(ServiceFailure{accessNotGrantedSentence()});
    const int span = std::clamp(days, 1, maximumListedDays);
    const QTimeZone zone = currentTimeZone();
    const QDateTime from = now();
    QDateTime to = from.toTimeZone(zone).addDays(span);
    if (!to.isValid())
        to = from;
    QList<Event> events = co_await QtConcurrent::run(listEvents, m_store, from, to, zone);
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.start < b.start; });
    if (events.size() > maximumListedEvents)
        events.resize(maximumListedEvents);

    const CalendarEventTiming::Formatter dayFormat(QStringLiteral("EEE d MMM"), zone, nullptr);
    const CalendarEventTiming::Formatter timeFormat(QStringLiteral("HH:mm"), zone, nullptr);
    QList<EventSummary> summaries;
    for (qsizetype position = 0; position < events.size(); ++position) {
        const Event &event = events[position];
        EventSummary summary;
        summary.id = occurrenceID(event).value_or(QStringLiteral("event-") + QString::number(position));
        summary.title = event.title.value_or(untitled());
        summary.day = dayFormat.format(event.start);
        if (event.isAllDay)
            summary.time = QStringLiteral("All day");
        else if (event.end)
            summary.time = timeFormat.format(event.start) + QChar(0x2013) + timeFormat.format(*event.end);
        else
            summary.time = timeFormat.format(event.start);
        if (event.calendar)
            summary.calendar = event.calendar->title;
        summary.start = event.start;
        summaries << summary;
    }
    co_return summaries;
}

QString CalendarService::describe(const QList<EventSummary> &events, int days)
{
    if (events.isEmpty())
        return QStringLiteral("No events in the next %1 day(s).").arg(days);
    QStringList lines;
    for (const EventSummary &event : events) {
        // One line per event, ending with its id, whatever lines a title or
        // a calendar's name holds.
        QString line = QStringLiteral("- ") + event.day + QStringLiteral(", ") + event.time + QStringLiteral(" · ")
            + Characters::joinedLines(event.title);
        const QString calendar = Characters::joinedLines(event.calendar.value_or(QString()));
        if (!calendar.isEmpty())
            line += QStringLiteral(" (") + calendar + QLatin1Char(')');
        if (!event.id.startsWith(QLatin1String("event-")))
            line += QStringLiteral(" [id: ") + event.id + QLatin1Char(']');
        lines << line;
    }
    return QStringLiteral("Events in the next %1 day(s):\n").arg(days) + lines.join(QLatin1Char('\n'));
}

QCoro::Task<std::expected<CalendarService::EventDetails, ServiceFailure>> CalendarService::details(QString occurrenceID)
{
    if (!co_await requestAccess())
        co_return std::unexpected(ServiceFailure{accessNotGrantedSentence()});
    const auto found = co_await QtConcurrent::run(lookUp, m_store, occurrenceID, currentTimeZone());
    if (!found)
        co_return std::unexpected(ServiceFailure{
            QStringLiteral("That event isn't in Calendar any more. Call get_calendar_events for current ids.")});
    EventDetails details;
    details.id = CalendarService::occurrenceID(*found).value_or(occurrenceID);
    details.title = found->title.value_or(untitled());
    details.start = found->start;
    details.end = found->end.value_or(found->start.addSecs(defaultDurationSeconds));
    details.notes = found->notes.value_or(QString());
    details.calendar = found->calendar ? found->calendar->title : QStringLiteral("Calendar");
    details.isAllDay = found->isAllDay;
    details.repeats = found->hasRecurrenceRules;
    co_return details;
}

QCoro::Task<QStringList> CalendarService::writableCalendars()
{
    if (!hasFullAccess())
        co_return QStringList();
    // (GCC 12 mishandles `co_return co_await` here: the answer is kept first.)
    const QStringList titles = co_await QtConcurrent::run(sortedWritableCalendars, m_store);
    co_return titles;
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
    const Platform::CalendarStore::NewEvent event{title, timing->start, timing->end, notes, zone};
    const auto saved = co_await QtConcurrent::run(saveNewEvent, m_store, event, calendar);
    if (!saved)
        co_return saved.error();
    co_return QStringLiteral("Created ") + quoted(title) + QStringLiteral(" on ") + whenText(timing->start, zone)
        + QLatin1Char('.');
}

QCoro::Task<QString> CalendarService::updateEvent(QString id, QString title, QString startString,
                                                  std::optional<QString> endString, std::optional<QString> notes,
                                                  std::optional<QString> calendar)
{
    if (!co_await requestAccess())
        co_return QStringLiteral("Calendar access is not granted, so the event was not changed.");
    const QString answer = co_await QtConcurrent::run(changeOccurrence, m_store, id, title, startString, endString,
                                                      notes, calendar, currentTimeZone());
    co_return answer;
}

QCoro::Task<QString> CalendarService::deleteEvent(QString id)
{
    if (!co_await requestAccess())
        co_return QStringLiteral("Calendar access is not granted, so nothing was deleted.");
    const QString answer = co_await QtConcurrent::run(removeOccurrence, m_store, id, currentTimeZone());
    co_return answer;
}

} // namespace Tessaline
