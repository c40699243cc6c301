// The calendar's cards: the events read from the local calendar or Google
// Calendar, and the meeting, brief, wrap-up and smart calendar cards made
// from them.
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEventKitSource.h"
#include "Tessaline/Features/Proactive/Model/ProactiveGoogleSource.h"
#include "Tessaline/Features/Proactive/Model/ProactiveHosts.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/Model/ProactiveSmartCards.h"
#include "Tessaline/Features/Proactive/ProactiveEngineSupport.h"
#include "Tessaline/Features/Proactive/ProactivePreviews.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Turn/AppConfig.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace Tessaline {

using namespace ProactiveEngine;

// MARK: Calendar refresh

void ProactiveCoordinator::refreshCalendar(const QDateTime &now)
{
    const QUuid generation = m_generation;
    const CalendarDates dates = calendar();
    const QDateTime from = dates.startOfDay(now);
    const QDateTime to = dates.addingDays(from, 2).value_or(from.addDays(2));
    m_nextCalendar = now.addSecs(m_calendarUsesGoogle ? 900 : 300);
    m_calendarTask = std::make_shared<TaskToken>();
    [[maybe_unused]] auto refreshing = calendarRefresh(QPointer(this), m_calendarTask, generation, from, to);
}

QCoro::Task<ProactiveCoordinator::Fetched> ProactiveCoordinator::fetchEvents(QPointer<ProactiveCoordinator> self,
                                                                             QDateTime from, QDateTime to,
                                                                             QString feature)
{
    if (!self)
        co_return Fetched(std::nullopt);
    const auto account = self->selectedAccount(QStringLiteral("googlecalendar"));
    std::optional<QStringList> names;
    QStringList own;
    if (account) {
        names = QStringList{account->label};
        if (self->m_auth && self->m_auth->state().isSignedIn() && self->m_auth->state().email)
            names->append(*self->m_auth->state().email);
        own = *names;
    } else if (self->m_auth && self->m_auth->state().email) {
        own.append(*self->m_auth->state().email);
    }
    if (self->m_calendarStore) {
        // The store stays while the reading runs, whatever becomes of the
        // engine.
        const std::shared_ptr<Platform::CalendarStore> store = self->m_calendarStore;
        const ProactiveEventKitSource local(*store, own, self->calendar().zone());
        auto events = co_await local.events(from, to, names);
        if (!self)
            co_return Fetched(std::nullopt);
        if (events) {
            self->m_calendarUsesGoogle = false;
            co_return Fetched(std::move(events));
        }
    }
    if (!account) {
        self->m_calendarUsesGoogle = false;
        co_return Fetched(std::nullopt);
    }
    self->m_calendarUsesGoogle = true;
    const ProactiveGoogleSource source{self->googleAPI(QStringLiteral("googlecalendar"), account->id, feature)};
    std::optional<QStringList> cached;
    const bool usable = self->m_googleCalendars && self->m_googleCalendars->account == account->id
                        && secondsBetween(self->m_googleCalendars->fetched, self->wallNow()) < 86400;
    if (usable)
        cached = self->m_googleCalendars->ids;
    auto reading = source.events(from, to, account->label, cached);
    auto read = co_await reading;
    if (!self)
        co_return Fetched(std::nullopt);
    if (!read) {
        self->m_googleCalendars.reset();
        const auto status = ProactiveGoogleSource::httpStatus(read.error());
        co_return std::unexpected(FetchFailure{ProactiveGoogleSource::logSummary(read.error()), status.value_or(0)});
    }
    if (!usable)
        self->m_googleCalendars = GoogleCalendars{account->id, read->calendars, self->wallNow()};
    co_return Fetched(std::move(read->events));
}

QCoro::Task<void> ProactiveCoordinator::calendarRefresh(QPointer<ProactiveCoordinator> self, Task task,
                                                        QUuid generation, QDateTime from, QDateTime to)
{
    if (!self)
        co_return;
    auto fetching = fetchEvents(self, from, to, QStringLiteral("calendar_refresh"));
    const Fetched fetched = co_await fetching;
    if (!self || task->cancelled || self->m_generation != generation)
        co_return;
    const QDateTime now = self->wallNow();
    if (fetched) {
        self->m_calendarFailures = 0;
        self->m_nextCalendar = now.addSecs(self->m_calendarUsesGoogle ? 900 : 300);
        QList<ProactiveEvent> events = ProactiveEvent::deduplicated(fetched->value_or(QList<ProactiveEvent>()));
        std::stable_sort(events.begin(), events.end(),
                         [](const ProactiveEvent &a, const ProactiveEvent &b) { return a.start < b.start; });
        self->m_events = events;
        self->m_calendarFetchedAt = now;
        self->m_calendarDay = from;
        if (!fetched->has_value()) {
            self->m_calendarFetchedAt.reset();
            self->setCalendarStatus(QStringLiteral("Connect Google Calendar in Settings → Apps."));
        } else {
            self->setCalendarStatus(QStringLiteral("Calendar up to date"));
        }
        for (const ProactiveEvent &event : std::as_const(self->m_events)) {
            if (!event.allDay && secondsBetween(now, event.start) > 300) {
                self->m_nextCalendar = std::min(self->m_nextCalendar, event.start.addSecs(-300));
                break;
            }
        }
        self->m_cards.removeIf([](const ProactiveCandidate &card) { return isCalendarKind(card.kind); });
        if (self->m_current && self->m_current->kind == ProactiveKind::meeting && !self->m_result) {
            bool found = false;
            if (!self->m_current->events.isEmpty() && fetched->has_value()) {
                const QString wanted = self->m_current->events.first().occurrenceID();
                for (const ProactiveEvent &event : **fetched)
                    found = found || event.occurrenceID() == wanted;
            }
            if (!found)
                self->dismiss(true);
        }
    } else {
        self->m_calendarFetchedAt.reset();
        self->m_cards.removeIf([](const ProactiveCandidate &card) { return isCalendarKind(card.kind); });
        // The kind and status only: a description may hold a server's body.
        qCWarning(lcProactive).noquote() << "calendar scan failed:" << fetched.error().kind << "status"
                                         << fetched.error().status;
        self->setCalendarStatus(QStringLiteral("Calendar check failed. Retrying shortly."));
        self->m_calendarFailures += 1;
        const int exponent = std::min(std::max(self->m_calendarFailures - 1, 0), 6);
        self->m_nextCalendar = now.addSecs(std::min<qint64>(30 * (qint64(1) << exponent), 300));
    }
    if (self->m_generation == generation && self->m_calendarTask == task)
        self->m_calendarTask.reset();
}

// MARK: Calendar cards

QString ProactiveCoordinator::agendaText(const QList<ProactiveEvent> &events, const CalendarDates &calendar)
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

void ProactiveCoordinator::enqueueCalendar(const QDateTime &now)
{
    if (!m_calendarTask)
        enqueueSmartCalendar(now);
    const CalendarDates dates = calendar();
    const QString today = dayKey(now);
    if (switches().meetings) {
        for (const ProactiveEvent &event : std::as_const(m_events)) {
            const double lead = secondsBetween(now, event.start);
            if (event.allDay || !(lead > 0) || lead > 300 || m_calendarTask)
                continue;
            const QString id = QStringLiteral("meeting:") + event.occurrenceID();
            if (isQueuedOrShown(id) || shownList().contains(id))
                continue;
            const qint64 minutes = std::max<qint64>(qint64(std::ceil(lead / 60.0)), 1);
            ProactiveCandidate card = plainCandidate(
                id, ProactiveKind::meeting, event.source, event.title,
                QStringLiteral("Starts in ") + QString::number(minutes) + QStringLiteral(" minute")
                    + (minutes >= 2 ? QStringLiteral("s") : QString()) + QStringLiteral(". Prepare a brief?"),
                event.start);
            card.events = {event};
            enqueue(card);
        }
    }
    if (switches().meetings && !m_calendarTask) {
        for (const ProactiveEvent &event : std::as_const(m_events)) {
            if (event.allDay || event.attendees.isEmpty() || secondsBetween(event.start, event.end) < 900)
                continue;
            const double since = secondsBetween(event.end, now);
            if (since < 60 || since > 600)
                continue;
            const QString id = QStringLiteral("wrapup:") + event.occurrenceID();
            if (isQueuedOrShown(id) || shownList().contains(id))
                continue;
            ProactiveCandidate card =
                plainCandidate(id, ProactiveKind::wrapup, event.source, event.title + QStringLiteral(" just ended"),
                               QStringLiteral("Send everyone a quick follow-up?"), event.end.addSecs(1800));
            card.events = {event};
            enqueue(card);
        }
    }
    const int hour = dates.hour(now);
    if (switches().evening && !m_calendarTask && hour >= m_defaults->integerValue(ProactivePreference::eveningHour)
        && hour <= 22
        && m_defaults->stringValue(m_storageKey + QStringLiteral(".evening")) != today
        && !isQueuedOrShown(QStringLiteral("evening:") + today)) {
        if (const auto tomorrow = dates.addingDays(now, 1)) {
            QList<ProactiveEvent> next;
            for (const ProactiveEvent &event : std::as_const(m_events)) {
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
                enqueue(card);
            }
        }
    }
    if (switches().morning && m_morningPending
        && hour >= m_defaults->integerValue(ProactivePreference::morningHour)
        && m_defaults->stringValue(m_storageKey + QStringLiteral(".morning")) != today) {
        QList<ProactiveEvent> todays;
        for (const ProactiveEvent &event : std::as_const(m_events)) {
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
        enqueue(card);
    }
}

void ProactiveCoordinator::enqueueSmartCalendar(const QDateTime &now)
{
    const QSet<QString> &shown = shownSet();
    const CalendarDates dates = calendar();
    QList<ProactiveCardSpec> offers;
    if (switches().calendarTidy) {
        // The same events, shown ids and calendar give the same offers until
        // the next edge of their time windows.
        const quint64 shownGeneration = m_cards.shownGeneration();
        const bool holds = m_tidyOffers && m_tidyOffers->events.isSharedWith(m_events)
                           && m_tidyOffers->shown == shownGeneration && m_tidyOffers->locale == dates.locale()
                           && m_tidyOffers->zone == dates.zone() && m_tidyOffers->madeAt <= now
                           && now < m_tidyOffers->until;
        if (!holds)
            m_tidyOffers = TidyOffers{m_events,
                                      shownGeneration,
                                      dates.locale(),
                                      dates.zone(),
                                      now,
                                      CalendarTidy::settledUntil(m_events, now, dates),
                                      CalendarTidy::cards(m_events, now, shown, dates)};
        offers.append(m_tidyOffers->offers);
    }
    if (switches().focus && m_defaults->stringValue(m_storageKey + QStringLiteral(".focus")) != dayKey(now)) {
        // The same events and calendar give the same block until the hour,
        // the offset or the block's earliest start moves on.
        const bool holds = m_focusOffer && m_focusOffer->events.isSharedWith(m_events)
                           && m_focusOffer->locale == dates.locale() && m_focusOffer->zone == dates.zone()
                           && m_focusOffer->madeAt <= now && now < m_focusOffer->until;
        if (!holds) {
            std::optional<ProactiveCardSpec> offer;
            if (const auto slot = FocusFinder::slot(m_events, now, dates))
                offer = FocusFinder::card(*slot, now, dates);
            m_focusOffer = FocusOffer{m_events, dates.locale(), dates.zone(), now, FocusFinder::settledUntil(now, dates),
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
        enqueue(card);
    }
}

} // namespace Tessaline
