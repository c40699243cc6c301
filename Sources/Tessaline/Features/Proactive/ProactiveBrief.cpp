// The brief a meeting, mail, morning or evening card prepares when its
// button is pressed: the calendar read again or the mails read, the brief
// endpoint's text, shown and for meetings and mail spoken.
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Features/Proactive/ProactiveEngineSupport.h"

namespace Tessaline {

using namespace ProactiveEngine;

namespace {

// The brief the endpoint writes from `context`, as it is shown and spoken;
// else the sentence the card shows. Without a backend: the source is
// unavailable.
QCoro::Task<std::expected<QString, QString>> writeBrief(BackendClient *backend, ProactiveKind kind, QString context)
{
    if (!backend)
        co_return std::unexpected(unavailableSentence);
    auto asking = backend->proactiveBrief(kind, Characters::prefix(context, 60000), false, QString(), QString(),
                                          QString());
    const auto answer = co_await asking;
    if (!answer)
        co_return std::unexpected(briefSentence(answer.error()));
    co_return ProactiveCoordinator::conciseSpokenBrief(*answer);
}

} // namespace

void ProactiveCoordinator::startBrief(const ProactiveCandidate &card)
{
    const QUuid generation = m_generation;
    recordShown(card);
    stopCountdown();
    track(card.kind, QStringLiteral("action"));
    setActionError(std::nullopt);
    setDraftingReply(false);
    setLoading(true);
    m_actionTask = std::make_shared<TaskToken>();
    [[maybe_unused]] auto briefing = briefTask(QPointer(this), m_actionTask, generation, card);
}

QCoro::Task<void> ProactiveCoordinator::briefTask(QPointer<ProactiveCoordinator> self, Task task, QUuid generation,
                                                  ProactiveCandidate card)
{
    if (!self)
        co_return;
    const bool spoken = card.kind == ProactiveKind::meeting || card.kind == ProactiveKind::email;
    const auto stillShown = [&] { return self && !task->cancelled && self->current() && self->current()->id == card.id; };
    const CalendarDates dates = self->calendar();
    QString text;
    QList<ProactiveAgendaRow> rows;
    std::optional<QString> failure;
    // What the backend writes the brief from, for a meeting or mail card.
    std::optional<QString> context;

    if (card.preview || card.kind == ProactiveKind::evening) {
        if (card.preview && card.kind == ProactiveKind::meeting)
            text = QStringLiteral("Review the updated mockups and agree on next steps. Bring any open design questions.");
        else if (card.preview && card.kind == ProactiveKind::email)
            text = QStringLiteral("Please share any topics you'd like to cover before tomorrow's review.");
        else {
            text = agendaText(card.events, dates);
            rows = ProactiveAgendaRow::rows(card.events, dates.locale(), dates.zone());
        }
    } else if (card.kind == ProactiveKind::morning || card.kind == ProactiveKind::meeting) {
        // The calendar as it is now.
        const QDateTime now = self->wallNow();
        const QDateTime from = dates.startOfDay(now);
        const QDateTime to = dates.addingDays(from, 2).value_or(from.addDays(2));
        auto fetching = fetchEvents(self, from, to, QStringLiteral("brief_read"));
        const Fetched fetched = co_await fetching;
        if (!self || task->cancelled || self->m_generation != generation)
            co_return;
        std::optional<ProactiveEvent> current;
        if (!fetched || !fetched->has_value()) {
            failure = unavailableSentence;
        } else if (card.kind == ProactiveKind::morning) {
            self->m_events = ProactiveEvent::deduplicated(**fetched);
        } else if (card.events.isEmpty()) {
            failure = staleSentence;
        } else {
            const QString wanted = card.events.first().occurrenceID();
            for (const ProactiveEvent &event : **fetched) {
                if (event.occurrenceID() == wanted) {
                    current = event;
                    break;
                }
            }
            if (!current || !(current->start > self->wallNow()))
                failure = staleSentence;
        }
        if (!failure && card.kind == ProactiveKind::morning) {
            QList<ProactiveEvent> todays;
            for (const ProactiveEvent &event : std::as_const(self->m_events)) {
                if (dates.sameDay(event.start, self->wallNow()))
                    todays.append(event);
            }
            text = agendaText(todays, dates);
            rows = ProactiveAgendaRow::rows(todays, dates.locale(), dates.zone());
        } else if (!failure) {
            context = QStringList{QStringLiteral("Title: ") + current->title,
                                  QStringLiteral("Start: ") + dates.dateTime(current->start),
                                  QStringLiteral("End: ") + dates.dateTime(current->end),
                                  QStringLiteral("Participants: ") + current->attendees.join(QStringLiteral(", ")),
                                  QStringLiteral("Description: ") + current->details}
                          .join(QLatin1Char('\n'));
        }
    } else {
        // A mail card: the bodies of its first ten mails.
        const auto account = self->selectedAccount(QStringLiteral("gmail"));
        QStringList bodies;
        if (!account) {
            failure = unavailableSentence;
        } else {
            const GmailService gmail{self->googleAPI(QStringLiteral("gmail"), account->id, QStringLiteral("unlabeled"))};
            for (qsizetype i = 0; i < std::min<qsizetype>(card.mails.size(), 10) && !failure; ++i) {
                auto reading = gmail.readMessage(card.mails.at(i).id);
                const auto message = co_await reading;
                if (!self || task->cancelled)
                    co_return;
                if (!message)
                    failure = unavailableSentence;
                else
                    bodies.append(Characters::prefix(message->body, 10000));
            }
        }
        if (!failure)
            context = bodies.join(QStringLiteral("\n\n--- NEXT MESSAGE ---\n\n"));
    }
    if (context) {
        if (!stillShown() || self->m_generation != generation)
            co_return;
        auto writing = writeBrief(self->m_backend.get(), card.kind, *context);
        const auto written = co_await writing;
        if (!stillShown())
            co_return;
        if (written)
            text = *written;
        else
            failure = written.error();
    }

    if (!self || task->cancelled)
        co_return;
    if (failure) {
        if (self->current() && self->current()->id == card.id) {
            self->setResult(*failure);
            self->track(card.kind, QStringLiteral("failed"));
            self->setLoading(false);
        }
        co_return;
    }
    if (!stillShown())
        co_return;
    if (spoken)
        text = conciseSpokenBrief(text);
    self->setAgenda(rows);
    self->setResult(text);
    if (spoken)
        self->speakSummary(text);
    self->track(card.kind, QStringLiteral("completed"));
    if (self->current() && self->current()->id == card.id)
        self->setLoading(false);
}

} // namespace Tessaline
