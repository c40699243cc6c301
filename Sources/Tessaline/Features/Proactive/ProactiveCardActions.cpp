// The card's buttons: the primary action of each kind, the spoken brief,
// joining a meeting, opening a mail or an event, the smart cards' actions.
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

// MARK: Card actions

QString ProactiveCoordinator::conciseSpokenBrief(const QString &text)
{
    const QString trimmed = text.trimmed();
    QStringList words;
    qsizetype i = 0;
    while (i < trimmed.size()) {
        while (i < trimmed.size() && trimmed.at(i).isSpace())
            ++i;
        const qsizetype begin = i;
        while (i < trimmed.size() && !trimmed.at(i).isSpace())
            ++i;
        if (i > begin)
            words.append(trimmed.mid(begin, i - begin));
    }
    if (words.size() < 56)
        return trimmed;
    QString cut = words.mid(0, 55).join(QLatin1Char(' '));
    qsizetype from = 0;
    qsizetype to = cut.size();
    while (from < to && cut.at(from).isPunct())
        ++from;
    while (to > from && cut.at(to - 1).isPunct())
        --to;
    return cut.mid(from, to - from) + QLatin1Char('.');
}

std::optional<QUrl> ProactiveCoordinator::gmailThreadURL(const QString &threadID, const std::optional<QString> &account)
{
    if (threadID.isEmpty())
        return std::nullopt;
    for (const QChar c : threadID) {
        if (!c.isLetterOrNumber())
            return std::nullopt;
    }
    if (!account)
        return std::nullopt;
    const QString encoded = ProactiveLinks::percentEncoded(*account, [](char32_t c) {
        const QChar::Category category = QChar::category(c);
        const bool letterMarkNumber = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other)
                                      || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        return letterMarkNumber || c == U'@' || c == U'.' || c == U'_' || c == U'-' || c == U'+';
    });
    if (encoded.isEmpty())
        return std::nullopt;
    const QUrl url(QStringLiteral("https://") + ProactiveHosts::gmailWeb + QStringLiteral("/mail/?authuser=") + encoded
                       + QStringLiteral("#all/") + threadID,
                   QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<ProactiveEvent> ProactiveCoordinator::focusEvent(const ProactiveCandidate &card)
{
    const QStringList pieces = card.id.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double seconds = pieces.last().toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    ProactiveEvent event;
    event.id = card.id;
    event.title = QStringLiteral("Focus time");
    event.start = ProactiveTime::fromUnixSeconds(seconds);
    event.end = event.start.addSecs(7200);
    return event;
}

void ProactiveCoordinator::performAction()
{
    if (!current() || current()->kind == ProactiveKind::selection || isLoading())
        return;
    const ProactiveCandidate card = *current();
    switch (card.kind) {
    case ProactiveKind::meeting:
    case ProactiveKind::email:
    case ProactiveKind::morning:
    case ProactiveKind::evening:
        startBrief(card);
        return;
    case ProactiveKind::update:
        recordShown(card);
        track(card.kind, QStringLiteral("action"));
        dismiss(true);
        if (!card.preview && installUpdate)
            installUpdate();
        return;
    case ProactiveKind::feedback:
        recordShown(card);
        if (!card.preview && hasEngine()) {
            FeedbackAskPolicy policy = feedbackPolicy();
            policy.done = true;
            setFeedbackPolicy(policy);
        }
        track(card.kind, QStringLiteral("action"));
        dismiss(true);
        if (openFeedback)
            openFeedback();
        return;
    case ProactiveKind::recap:
        recordShown(card);
        track(card.kind, QStringLiteral("action"));
        dismiss(true);
        return;
    case ProactiveKind::wrapup:
        draftFollowUp();
        return;
    case ProactiveKind::nudge:
        suggestReply(std::nullopt);
        return;
    case ProactiveKind::notetaker: {
        track(card.kind, QStringLiteral("action"));
        const std::optional<MeetingApp> meeting = m_detectedMeeting;
        const std::optional<QString> title = m_detectedTitle;
        dismiss(false);
        if (!card.preview && meeting && takeNotes)
            takeNotes(*meeting, title);
        else if (close)
            close();
        return;
    }
    case ProactiveKind::notetakerLive:
        endRecording();
        return;
    case ProactiveKind::notesReady: {
        track(card.kind, QStringLiteral("action"));
        const std::optional<QUuid> note = m_notesReadyID;
        dismiss(true);
        if (openNotes)
            openNotes(card.preview ? std::nullopt : note);
        return;
    }
    case ProactiveKind::conflict:
    case ProactiveKind::invite:
    case ProactiveKind::noVideo:
    case ProactiveKind::focus:
    case ProactiveKind::dateFound:
    case ProactiveKind::flight:
        performSmartAction(card);
        return;
    case ProactiveKind::weekAhead:
        dismiss(true);
        return;
    case ProactiveKind::selection:
        return;
    }
}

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
            const QString context = QStringList{QStringLiteral("Title: ") + current->title,
                                                QStringLiteral("Start: ") + dates.dateTime(current->start),
                                                QStringLiteral("End: ") + dates.dateTime(current->end),
                                                QStringLiteral("Participants: ")
                                                    + current->attendees.join(QStringLiteral(", ")),
                                                QStringLiteral("Description: ") + current->details}
                                        .join(QLatin1Char('\n'));
            if (!stillShown())
                co_return;
            if (!self->m_backend) {
                failure = unavailableSentence;
            } else {
                auto asking = self->m_backend->proactiveBrief(card.kind, Characters::prefix(context, 60000), false,
                                                               QString(), QString(), QString());
                const auto answer = co_await asking;
                if (!stillShown())
                    co_return;
                if (answer)
                    text = conciseSpokenBrief(*answer);
                else
                    failure = briefSentence(answer.error());
            }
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
        if (!failure) {
            if (!self || task->cancelled || self->m_generation != generation || !stillShown())
                co_return;
            if (!self->m_backend) {
                failure = unavailableSentence;
            } else {
                const QString context = bodies.join(QStringLiteral("\n\n--- NEXT MESSAGE ---\n\n"));
                auto asking = self->m_backend->proactiveBrief(card.kind, Characters::prefix(context, 60000), false,
                                                               QString(), QString(), QString());
                const auto answer = co_await asking;
                if (!stillShown())
                    co_return;
                if (answer)
                    text = conciseSpokenBrief(*answer);
                else
                    failure = briefSentence(answer.error());
            }
        }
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

void ProactiveCoordinator::joinMeeting()
{
    if (!current() || current()->kind != ProactiveKind::meeting || current()->events.isEmpty())
        return;
    const ProactiveCandidate card = *current();
    const std::optional<QUrl> link = card.events.first().joinURL;
    if (!link || !JoinLink::allowed(*link))
        return;
    if (!card.preview) {
        recordShown(card);
        if (openURL)
            openURL(*link);
    }
    track(ProactiveKind::meeting, QStringLiteral("join"));
    dismiss(true);
}

void ProactiveCoordinator::openMail(const std::optional<ProactiveMail> &mail)
{
    if (!current() || (current()->kind != ProactiveKind::email && current()->kind != ProactiveKind::dateFound))
        return;
    const ProactiveCandidate card = *current();
    std::optional<ProactiveMail> chosen;
    if (mail) {
        for (const ProactiveMail &held : card.mails) {
            if (held.id == mail->id) {
                chosen = held;
                break;
            }
        }
    }
    if (!chosen && card.mails.size() == 1)
        chosen = card.mails.first();
    if (!chosen)
        return;
    track(ProactiveKind::email, QStringLiteral("open"));
    if (card.preview)
        return;
    const auto link = gmailThreadURL(chosen->threadID, m_checkpoint ? std::optional(m_checkpoint->account) : std::nullopt);
    if (!link)
        return;
    recordShown(card);
    if (openURL)
        openURL(*link);
}

void ProactiveCoordinator::openEvent(const std::optional<ProactiveEvent> &event)
{
    const QUrl fallback = event && event->source.startsWith(QLatin1String("Google"))
                              ? QUrl(QStringLiteral("https://") + ProactiveHosts::googleCalendarWeb
                                     + QStringLiteral("/calendar/r"))
                              : QUrl(QStringLiteral("ical://"));
    const QUrl link = event && event->link ? *event->link : fallback;
    // A local event opens in the desktop's calendar application.
    if (link.scheme() == QLatin1String("ical")) {
        if (openCalendarApplication)
            openCalendarApplication();
        return;
    }
    if (openURL)
        openURL(link);
}

void ProactiveCoordinator::showSummary()
{
    m_replyVoice->cancel();
    m_replyVoice->reset();
    setReplyDraft(std::nullopt);
    setActionError(std::nullopt);
}

void ProactiveCoordinator::performSmartAction(const ProactiveCandidate &card)
{
    track(card.kind, QStringLiteral("action"));
    recordShown(card);
    if (!card.preview) {
        switch (card.kind) {
        case ProactiveKind::conflict:
        case ProactiveKind::invite:
        case ProactiveKind::noVideo:
            openEvent(card.events.isEmpty() ? std::nullopt : std::optional(card.events.first()));
            break;
        case ProactiveKind::focus: {
            const auto event = card.events.isEmpty() ? focusEvent(card) : std::optional(card.events.first());
            if (event) {
                dismiss(false);
                if (composeEvent)
                    composeEvent(QStringLiteral("Focus time"), event->start, event->end, QString());
                return;
            }
            break;
        }
        case ProactiveKind::dateFound:
            if (card.found) {
                QDateTime start = card.found->start;
                if (card.found->allDay) {
                    const CalendarDates dates = calendar();
                    start = dates.atTime(card.found->start, 9).value_or(card.found->start);
                }
                const QString notes = card.mails.isEmpty()
                                          ? QString()
                                          : QStringLiteral("From an email by ") + card.mails.first().name()
                                                + QLatin1Char('.');
                dismiss(false);
                if (composeEvent)
                    composeEvent(card.found->title, start, start.addSecs(3600), notes);
                return;
            }
            break;
        case ProactiveKind::flight:
            if (card.flight) {
                if (card.actionTitle == QStringLiteral("Check in") && card.flight->checkInURL) {
                    if (openURL)
                        openURL(*card.flight->checkInURL);
                } else if (const auto link = gmailThreadURL(
                               card.flight->threadID, m_checkpoint ? std::optional(m_checkpoint->account) : std::nullopt)) {
                    if (openURL)
                        openURL(*link);
                }
            }
            break;
        default:
            break;
        }
    }
    dismiss(true);
}

} // namespace Tessaline
