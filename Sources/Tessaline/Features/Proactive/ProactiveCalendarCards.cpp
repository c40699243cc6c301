// The calendar's cards: the meeting, brief, wrap-up and smart calendar
// cards made from the events read.
#include "Tessaline/Features/Proactive/ProactiveCalendarCards.h"

#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/ProactiveEngineSupport.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Tessaline {

using namespace ProactiveEngine;

QString ProactiveCalendarCards::agendaText(const QList<ProactiveEvent> &events, const CalendarDates &calendar)
{
    QList<ProactiveEvent> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProactiveEvent &a, const ProactiveEvent &b) { return a.start < b.start; });
    QSet<QString> overlapping;
    for (const auto &[a, b] : ProactiveEvent::overlaps(sorted)) {
        overlapping.insert(a.occurrenceID());
        overlapping.insert(b.occurrenceID());
    }
    QStringList lines;
    for (const ProactiveEvent &event : sorted) {
        const QString time = event.allDay ? QStringLiteral("All day")
                                          : calendar.shortTime(event.start) + QChar(0x2013) + calendar.shortTime(event.end);
        lines.append(time + QStringLiteral("  ") + event.title
                     + (overlapping.contains(event.occurrenceID()) ? QStringLiteral(" \u00B7 Overlap") : QString()));
    }
    if (lines.isEmpty())
        return QStringLiteral("No meetings on your connected calendars.");
    return lines.join(QStringLiteral("\n\n"));
}

ProactiveCalendarCards::ProactiveCalendarCards(Preferences *defaults, const ProactiveCardQueue &queue, Hooks hooks)
    : m_defaults(defaults), m_queue(queue), m_hooks(std::move(hooks))
{
}

void ProactiveCalendarCards::offer(const Pass &pass)
{
    const QDateTime &now = pass.now;
    if (!pass.reading)
        offerSmart(pass);
    const CalendarDates &dates = pass.dates;
    const QString today = m_hooks.dayKey(now);
    if (pass.meetings) {
        for (const ProactiveEvent &event : std::as_const(pass.events)) {
            const double lead = secondsBetween(now, event.start);
            if (event.allDay || !(lead > 0) || lead > 300 || pass.reading)
                continue;
            const QString id = QStringLiteral("meeting:") + event.occurrenceID();
            if (m_hooks.isQueuedOrShown(id) || m_queue.shownList().contains(id))
                continue;
            const qint64 minutes = std::max<qint64>(qint64(std::ceil(lead / 60.0)), 1);
            ProactiveCandidate card = plainCandidate(
                id, ProactiveKind::meeting, event.source, event.title,
                QStringLiteral("Starts in ") + QString::number(minutes) + QStringLiteral(" minute")
                    + (minutes >= 2 ? QStringLiteral("s") : QString()) + QStringLiteral(". Prepare a brief?"),
                event.start);
            card.events = {event};
            m_hooks.enqueue(card);
        }
    }
    if (pass.meetings && !pass.reading) {
        for (const ProactiveEvent &event : std::as_const(pass.events)) {
            if (event.allDay || event.attendees.isEmpty() || secondsBetween(event.start, event.end) < 900)
                continue;
            const double since = secondsBetween(event.end, now);
            if (since < 60 || since > 600)
                continue;
            const QString id = QStringLiteral("wrapup:") + event.occurrenceID();
            if (m_hooks.isQueuedOrShown(id) || m_queue.shownList().contains(id))
                continue;
            ProactiveCandidate card =
                plainCandidate(id, ProactiveKind::wrapup, event.source, event.title + QStringLiteral(" just ended"),
                               QStringLiteral("Send everyone a quick follow-up?"), event.end.addSecs(1800));
            card.events = {event};
            m_hooks.enqueue(card);
        }
    }
    const int hour = dates.hour(now);
    if (pass.evening && !pass.reading && hour >= m_defaults->integerValue(ProactivePreference::eveningHour)
        && hour <= 22
        && m_defaults->stringValue(pass.storageKey + QStringLiteral(".evening")) != today
        && !m_hooks.isQueuedOrShown(QStringLiteral("evening:") + today)) {
        if (const auto tomorrow = dates.addingDays(now, 1)) {
            QList<ProactiveEvent> next;
            for (const ProactiveEvent &event : std::as_const(pass.events)) {
                if (!event.allDay && dates.sameDay(event.start, *tomorrow))
                    next.append(event);
            }
            std::stable_sort(next.begin(), next.end(),
                             [](const ProactiveEvent &a, const ProactiveEvent &b) { return a.start < b.start; });
            if (!next.isEmpty()) {
                const ProactiveEvent &first = next.first();
                ProactiveCandidate card = plainCandidate(
                    QStringLiteral("evening:") + today, ProactiveKind::evening, QStringLiteral("Tomorrow's calendar"),
                    QStringLiteral("Tomorrow, at a glance"),
                    plural(next.size(), QStringLiteral("meeting")) + QStringLiteral(", first at ")
                        + dates.shortTime(first.start) + QStringLiteral(": ") + first.title + QStringLiteral(". Review?"),
                    dates.startOfDay(*tomorrow));
                card.events = next;
                m_hooks.enqueue(card);
            }
        }
    }
    if (pass.morning && pass.morningPending
        && hour >= m_defaults->integerValue(ProactivePreference::morningHour)
        && m_defaults->stringValue(pass.storageKey + QStringLiteral(".morning")) != today) {
        QList<ProactiveEvent> todays;
        for (const ProactiveEvent &event : std::as_const(pass.events)) {
            if (dates.sameDay(event.start, now))
                todays.append(event);
        }
        QList<ProactiveEvent> timed;
        for (const ProactiveEvent &event : std::as_const(todays)) {
            if (!event.allDay)
                timed.append(event);
        }
        const qsizetype overlaps = ProactiveEvent::overlaps(timed).size();
        QString detail = plural(timed.size(), QStringLiteral("meeting")) + QStringLiteral(" today");
        if (overlaps > 0)
            detail += QStringLiteral(", ") + plural(overlaps, QStringLiteral("overlap"));
        detail += QStringLiteral(". Review?");
        const QDateTime start = dates.startOfDay(now);
        ProactiveCandidate card =
            plainCandidate(QStringLiteral("morning:") + today, ProactiveKind::morning, QStringLiteral("Today's calendar"),
                           QStringLiteral("Your day, at a glance"), detail,
                           dates.startOfDay(dates.addingDays(start, 1).value_or(start.addDays(1))));
        card.events = todays;
        m_hooks.enqueue(card);
    }
}

void ProactiveCalendarCards::offerSmart(const Pass &pass)
{
    const QDateTime &now = pass.now;
    const QSet<QString> &shown = m_queue.shownSet();
    const CalendarDates &dates = pass.dates;
    QList<ProactiveCardSpec> offers;
    if (pass.calendarTidy) {
        // The same events, shown ids and calendar give the same offers until
        // the next edge of their time windows.
        const quint64 shownGeneration = m_queue.shownGeneration();
        const bool holds = m_tidyOffers && m_tidyOffers->events.isSharedWith(pass.events)
                           && m_tidyOffers->shown == shownGeneration && m_tidyOffers->locale == dates.locale()
                           && m_tidyOffers->zone == dates.zone() && m_tidyOffers->madeAt <= now
                           && now < m_tidyOffers->until;
        if (!holds)
            m_tidyOffers = TidyOffers{pass.events,
                                      shownGeneration,
                                      dates.locale(),
                                      dates.zone(),
                                      now,
                                      CalendarTidy::settledUntil(pass.events, now, dates),
                                      CalendarTidy::cards(pass.events, now, shown, dates)};
        offers.append(m_tidyOffers->offers);
    }
    if (pass.focus && m_defaults->stringValue(pass.storageKey + QStringLiteral(".focus")) != m_hooks.dayKey(now)) {
        // The same events and calendar give the same block until the hour,
        // the offset or the block's earliest start moves on.
        const bool holds = m_focusOffer && m_focusOffer->events.isSharedWith(pass.events)
                           && m_focusOffer->locale == dates.locale() && m_focusOffer->zone == dates.zone()
                           && m_focusOffer->madeAt <= now && now < m_focusOffer->until;
        if (!holds) {
            std::optional<ProactiveCardSpec> offer;
            if (const auto slot = FocusFinder::slot(pass.events, now, dates))
                offer = FocusFinder::card(*slot, now, dates);
            m_focusOffer = FocusOffer{pass.events, dates.locale(), dates.zone(), now, FocusFinder::settledUntil(now, dates),
                                      std::move(offer)};
        }
        if (m_focusOffer->offer)
            offers.append(*m_focusOffer->offer);
    }
    for (const ProactiveCardSpec &offer : std::as_const(offers)) {
        QString source;
        if (offer.kind == ProactiveKind::invite)
            source = QStringLiteral("Invites");
        else if (offer.kind == ProactiveKind::focus)
            source = QStringLiteral("Today's calendar");
        else if (!offer.events.isEmpty())
            source = offer.events.first().source.section(QStringLiteral(" \u00B7 "), 0, 0);
        else
            source = QStringLiteral("Calendar");
        ProactiveCandidate card = plainCandidate(offer.id, offer.kind, source, offer.title, offer.detail, offer.expires);
        card.events = offer.events;
        card.covers = offer.covers;
        m_hooks.enqueue(card);
    }
}

} // namespace Tessaline
