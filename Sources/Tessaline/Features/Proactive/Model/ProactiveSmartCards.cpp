#include "Tessaline/Features/Proactive/Model/ProactiveSmartCards.h"

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

bool timed(const ProactiveEvent &event)
{
    return !event.allDay && event.end > event.start;
}

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

QString stamp(const QDateTime &date)
{
    return ProactiveTime::shortestText(ProactiveTime::unixSeconds(date));
}

QString eventKey(const ProactiveEvent &event)
{
    return event.source + QLatin1Char(':') + event.id + QLatin1Char(':') + stamp(event.start);
}

QString trimmedAll(const QString &text)
{
    return text.trimmed();
}

} // namespace

namespace FocusFinder {

std::optional<ProactiveInterval> slot(const QList<ProactiveEvent> &events, const QDateTime &now,
                                      const CalendarDates &calendar)
{
    const int hour = calendar.hour(now);
    if (hour < 8 || hour > 14)
        return std::nullopt;
    const std::optional<QDateTime> dayEnd = calendar.atTime(now, 18);
    if (!dayEnd)
        return std::nullopt;
    QList<const ProactiveEvent *> today;
    const QDate date = calendar.local(now).date();
    for (const ProactiveEvent &event : events) {
        if (timed(event) && calendar.local(event.start).date() == date)
            today.append(&event);
    }
    if (today.size() < 2)
        return std::nullopt;

    // The next full or half hour of the reference clock (2001-01-01 UTC)
    // at least 15 minutes ahead.
    const double reference = ProactiveTime::referenceSeconds(now) + 900.0;
    const double rounded = std::ceil(reference / 1800.0) * 1800.0;
    QDateTime cursor = ProactiveTime::fromReferenceSeconds(rounded);

    QList<const ProactiveEvent *> sorted = today;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProactiveEvent *a, const ProactiveEvent *b) { return a->start < b->start; });
    for (const ProactiveEvent *event : std::as_const(sorted)) {
        if (!(event->end > cursor))
            continue;
        if (secondsBetween(cursor, event->start) >= double(slotSeconds))
            break;
        cursor = event->end;
    }
    if (secondsBetween(cursor, *dayEnd) < double(slotSeconds))
        return std::nullopt;
    const QDateTime end = cursor.addSecs(slotSeconds);
    for (const ProactiveEvent *event : std::as_const(today)) {
        if (event->start < end && event->end > cursor)
            return std::nullopt;
    }
    return ProactiveInterval{cursor, end};
}

ProactiveCardSpec card(const ProactiveInterval &slot, const QDateTime &now, const CalendarDates &calendar)
{
    Q_UNUSED(now);
    ProactiveCardSpec offer;
    offer.id = QStringLiteral("focus:") + QString::number(qint64(std::trunc(ProactiveTime::unixSeconds(slot.start))));
    offer.kind = ProactiveKind::focus;
    offer.title = QStringLiteral("2 free hours ")
                 + (calendar.hour(slot.start) < 12 ? QStringLiteral("this morning") : QStringLiteral("this afternoon"));
    offer.detail = calendar.shortTime(slot.start) + QStringLiteral(" \u2013 ") + calendar.shortTime(slot.end)
                  + QStringLiteral(" is open on a busy day. Block it for focus?");
    offer.expires = slot.start;
    return offer;
}

} // namespace FocusFinder

namespace CalendarTidy {

QString when(const QDateTime &date, const QDateTime &now, const CalendarDates &calendar)
{
    const QString time = calendar.shortTime(date);
    if (calendar.sameDay(date, now))
        return QStringLiteral("today at ") + time;
    if (const auto tomorrow = calendar.addingDays(now, 1); tomorrow && calendar.sameDay(date, *tomorrow))
        return QStringLiteral("tomorrow at ") + time;
    return calendar.shortWeekday(date) + QStringLiteral(" at ") + time;
}

QList<ProactiveCardSpec> cards(const QList<ProactiveEvent> &events, const QDateTime &now, const QSet<QString> &shown,
                               const CalendarDates &calendar)
{
    QList<const ProactiveEvent *> timedEvents;
    for (const ProactiveEvent &event : events) {
        if (timed(event))
            timedEvents.append(&event);
    }
    QList<ProactiveCardSpec> offers;

    // The overlapping pairs, as ProactiveEvent::overlaps finds them, without
    // copying the events.
    QList<const ProactiveEvent *> byStart = timedEvents;
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const ProactiveEvent *a, const ProactiveEvent *b) { return a->start < b->start; });
    QList<std::pair<const ProactiveEvent *, const ProactiveEvent *>> pairs;
    for (qsizetype i = 0; i < byStart.size(); ++i) {
        for (qsizetype j = i + 1; j < byStart.size(); ++j) {
            if (byStart.at(j)->start >= byStart.at(i)->end)
                break;
            if (byStart.at(j)->end > byStart.at(i)->start)
                pairs.append(std::pair(byStart.at(i), byStart.at(j)));
        }
    }
    for (const auto &[first, second] : std::as_const(pairs)) {
        const ProactiveEvent &a = *first;
        const ProactiveEvent &b = *second;
        const double lead = secondsBetween(now, a.start);
        if (lead < 1800 || lead > 86400)
            continue;
        const double overlap = secondsBetween(b.start, std::min(a.end, b.end));
        if (overlap < 600)
            continue;
        const QString id = QStringLiteral("conflict:") + eventKey(a) + QLatin1Char('|') + eventKey(b);
        if (shown.contains(id))
            continue;
        ProactiveCardSpec offer;
        offer.id = id;
        offer.kind = ProactiveKind::conflict;
        offer.title = QStringLiteral("Two meetings overlap");
        offer.detail = a.title + QStringLiteral(" and ") + b.title + QStringLiteral(", ") + when(b.start, now, calendar)
                      + QStringLiteral(". Move one?");
        offer.expires = a.start.addSecs(-900);
        offer.events = {a, b};
        offers.append(offer);
    }

    QList<std::pair<QString, const ProactiveEvent *>> pending;
    for (const ProactiveEvent *event : std::as_const(timedEvents)) {
        if (!event->needsReply || !(event->start > now) || secondsBetween(now, event->start) > 604800)
            continue;
        const QString id = QStringLiteral("invite:") + eventKey(*event);
        if (!shown.contains(id))
            pending.append({id, event});
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto &a, const auto &b) { return a.second->start < b.second->start; });
    if (!pending.isEmpty()) {
        const ProactiveEvent &first = *pending.first().second;
        const qsizetype n = pending.size();
        ProactiveCardSpec offer;
        offer.id = pending.first().first;
        offer.kind = ProactiveKind::invite;
        if (n == 1) {
            offer.title = (first.organizer.isEmpty() ? QStringLiteral("You have") : first.organizer + QStringLiteral(" sent"))
                         + QStringLiteral(" an invite");
            offer.detail = first.title + QStringLiteral(", ") + when(first.start, now, calendar) + QStringLiteral(". Going?");
        } else {
            offer.title = QString::number(n) + QStringLiteral(" invites need a reply");
            offer.detail = first.title + QStringLiteral(", ") + when(first.start, now, calendar) + QStringLiteral(", and ")
                          + QString::number(n - 1) + QStringLiteral(" more.");
        }
        offer.expires = first.start;
        for (qsizetype i = 0; i < n; ++i) {
            if (i < 5)
                offer.events.append(*pending.at(i).second);
            offer.covers.append(pending.at(i).first);
        }
        offers.append(offer);
    }

    for (const ProactiveEvent *timedEvent : std::as_const(timedEvents)) {
        const ProactiveEvent &event = *timedEvent;
        if (!event.organizedByMe || event.attendees.isEmpty() || event.joinURL || !trimmedAll(event.location).isEmpty())
            continue;
        const double lead = secondsBetween(now, event.start);
        if (lead < 600 || lead > 3600)
            continue;
        const QString id = QStringLiteral("novideo:") + eventKey(event);
        if (shown.contains(id))
            continue;
        const qsizetype count = event.attendees.size();
        ProactiveCardSpec offer;
        offer.id = id;
        offer.kind = ProactiveKind::noVideo;
        offer.title = QStringLiteral("No video link yet");
        offer.detail = event.title + QStringLiteral(" starts at ") + calendar.shortTime(event.start) + QStringLiteral(" with ")
                      + QString::number(count) + QLatin1Char(' ')
                      + (count == 1 ? QStringLiteral("person") : QStringLiteral("people")) + QStringLiteral(". Add one?");
        offer.expires = event.start;
        offer.events = {event};
        offers.append(offer);
    }
    return offers;
}

} // namespace CalendarTidy

} // namespace Tessaline
