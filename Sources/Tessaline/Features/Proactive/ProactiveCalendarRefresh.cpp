// Reading the calendar: the events of today and tomorrow from the local
// calendar or Google Calendar, which the calendar cards are made from.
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

QCoro::Task<ProactiveWeekAhead::Events> ProactiveCoordinator::weekAheadEvents(QPointer<ProactiveCoordinator> self,
                                                                              QDateTime from, QDateTime to)
{
    const Fetched fetched = co_await fetchEvents(self, from, to, QStringLiteral("week_ahead"));
    if (!fetched)
        co_return std::unexpected(fetched.error().kind);
    co_return *fetched;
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
        if (self->current() && self->current()->kind == ProactiveKind::meeting && !self->result()) {
            bool found = false;
            if (!self->current()->events.isEmpty() && fetched->has_value()) {
                const QString wanted = self->current()->events.first().occurrenceID();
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

} // namespace Tessaline
