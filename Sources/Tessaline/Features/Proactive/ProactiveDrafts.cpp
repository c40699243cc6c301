// Reply and follow-up drafts written from a card: each works from a
// snapshot of what it was started under and is dropped once that changed.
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

namespace {

const QString staleMailSentence = QStringLiteral("This email changed. Open it in Gmail to reply.");
const QString replyRefusal = QStringLiteral("Account changed. Reopen the email before replying.");
const QString followUpRefusal = QStringLiteral("Account changed. Reopen the card before sending.");
const QString previewSendAnswer = QStringLiteral("Preview only — nothing sent.");

// The canned texts of preview drafts.
const QString previewSender = QStringLiteral("maya@example.com");
const QString previewRecipient = QStringLiteral("jordan@example.com");
const QString previewDescription = QStringLiteral("From: Maya Chen <maya@example.com>\nSubject: Tomorrow's review\n\n"
                                                  "Are you ready for tomorrow's review? Please share your topics beforehand.");
const QString previewReplyBody =
    QStringLiteral("Hi Maya,\nThanks for checking in. Which topics should we focus on tomorrow?");
const QString previewNudgeBody = QStringLiteral(
    "Hi Jordan,\nFollowing up on my note about tomorrow's review. Could you let me know when you have a moment?");
const QString previewFollowUpBody = QStringLiteral(
    "Hi Maya and Jordan,\nThanks for joining the product review. Here is a quick recap and our next steps.");

EmailComposePayload::Send previewSend()
{
    return [](QString, QString, QString) -> QCoro::Task<QString> { co_return previewSendAnswer; };
}

} // namespace

QString ProactiveCoordinator::meetingText(const ProactiveEvent &meeting, const CalendarDates &calendar)
{
    return QStringList{QStringLiteral("Title: ") + meeting.title,
                       QStringLiteral("When: ") + calendar.dateTime(meeting.start) + QStringLiteral(" to ")
                           + calendar.dateTime(meeting.end),
                       QStringLiteral("Participants: ") + meeting.attendees.join(QStringLiteral(", ")),
                       QStringLiteral("Description: ") + meeting.details}
        .join(QLatin1Char('\n'));
}

ProactiveMail ProactiveCoordinator::awaitingMail(const AwaitingReply &reply)
{
    ProactiveMail mail;
    mail.id = reply.messageID;
    mail.threadID = reply.threadID;
    mail.sender = reply.recipientAddress;
    mail.subject = reply.subject;
    mail.received = reply.sentAt;
    return mail;
}

void ProactiveCoordinator::draftFollowUp()
{
    if (!current() || current()->kind != ProactiveKind::wrapup || current()->events.isEmpty() || isLoading())
        return;
    DraftSnapshot draft;
    draft.card = *current();
    draft.meeting = draft.card.events.first();
    draft.generation = m_generation;
    draft.fingerprint = m_fingerprint;
    if (const auto account = selectedAccount(QStringLiteral("gmail")))
        draft.account = account->id;
    draft.signIn = m_auth ? m_auth->state() : AuthStore::State::signedOut();
    draft.requestID = QUuid::createUuid();
    draft.kind = ProactiveKind::wrapup;
    draft.feature = QStringLiteral("wrapup_draft");
    const QString text = meetingText(*draft.meeting, calendar());
    recordShown(draft.card);
    stopCountdown();
    setActionError(std::nullopt);
    setDraftingReply(true);
    setLoading(true);
    track(ProactiveKind::wrapup, QStringLiteral("action"));
    m_actionTask = std::make_shared<TaskToken>();
    [[maybe_unused]] auto drafting = followUpDraftTask(QPointer(this), m_actionTask, std::move(draft), text);
}

void ProactiveCoordinator::suggestReply(const std::optional<ProactiveMail> &mail)
{
    if (!current() || (current()->kind != ProactiveKind::email && current()->kind != ProactiveKind::nudge) || isLoading())
        return;
    DraftSnapshot draft;
    draft.card = *current();
    if (draft.card.kind == ProactiveKind::nudge) {
        if (!draft.card.awaiting)
            return;
        draft.awaiting = draft.card.awaiting;
    } else if (!draft.card.preview) {
        if (!mail && draft.card.mails.size() != 1)
            return;
        if (mail && std::ranges::none_of(draft.card.mails, [&](const ProactiveMail &held) { return held.id == mail->id; }))
            return;
    }
    stopSummarySpeech();
    if (draft.awaiting)
        draft.mail = awaitingMail(*draft.awaiting);
    else if (mail)
        draft.mail = mail;
    else if (!draft.card.mails.isEmpty())
        draft.mail = draft.card.mails.first();
    draft.generation = m_generation;
    draft.fingerprint = m_fingerprint;
    if (const auto account = selectedAccount(QStringLiteral("gmail")))
        draft.account = account->id;
    draft.requestID = QUuid::createUuid();
    draft.signIn = m_auth ? m_auth->state() : AuthStore::State::signedOut();
    recordShown(draft.card);
    stopCountdown();
    setActionError(std::nullopt);
    setDraftingReply(true);
    setLoading(true);
    track(draft.card.kind, QStringLiteral("action"));
    draft.kind = draft.awaiting ? ProactiveKind::nudge : ProactiveKind::email;
    draft.feature = draft.awaiting ? QStringLiteral("nudge_draft") : QStringLiteral("reply_draft");
    m_actionTask = std::make_shared<TaskToken>();
    [[maybe_unused]] auto drafting = replyDraftTask(QPointer(this), m_actionTask, std::move(draft));
}

void ProactiveCoordinator::endDrafting(const DraftSnapshot &draft)
{
    if (!showsCard(draft.card.id))
        return;
    setLoading(false);
    setDraftingReply(false);
}

void ProactiveCoordinator::failDraft(const Task &task, const DraftSnapshot &draft, const QString &sentence)
{
    if (task->cancelled || !showsCard(draft.card.id))
        return;
    setActionError(sentence);
    track(draft.kind == ProactiveKind::wrapup ? ProactiveKind::wrapup : draft.card.kind, QStringLiteral("failed"));
    endDrafting(draft);
}

bool ProactiveCoordinator::draftStillHolds(const DraftSnapshot &draft, bool checkingSettings, bool checkingAccount) const
{
    if (checkingSettings && m_fingerprint != draft.fingerprint)
        return false;
    if (m_generation != draft.generation || !showsCard(draft.card.id))
        return false;
    if (checkingAccount) {
        const auto account = selectedAccount(QStringLiteral("gmail"));
        if ((account ? std::optional(account->id) : std::nullopt) != draft.account)
            return false;
    }
    const AuthStore::State now = m_auth ? m_auth->state() : AuthStore::State::signedOut();
    return now == draft.signIn;
}

void ProactiveCoordinator::publishPreviewDraft(const DraftSnapshot &draft, const QString &meetingText)
{
    EmailComposePayload payload;
    QString context;
    if (draft.kind == ProactiveKind::wrapup) {
        payload.to = QStringList{previewSender, previewRecipient};
        payload.subject = QStringLiteral("Follow-up: ") + (draft.meeting ? draft.meeting->title : QString());
        payload.body = previewFollowUpBody;
        context = meetingText;
    } else {
        payload.to = QStringList{draft.awaiting ? previewRecipient : previewSender};
        payload.subject = QStringLiteral("Re: Tomorrow's review");
        payload.body = draft.awaiting ? previewNudgeBody : previewReplyBody;
        payload.isReply = true;
        context = previewDescription;
    }
    payload.sendEnabled = !draft.card.preview;
    payload.send = previewSend();
    const QPointer<ProactiveCoordinator> self(this);
    const bool checkingAccount = draft.kind != ProactiveKind::wrapup;
    m_replyVoice->configure(payload.body, [self, draft, context, checkingAccount](QString body, QString instruction) {
        return refineDraft(self, draft, context, checkingAccount, std::move(body), std::move(instruction));
    });
    setReplyDraft(payload);
    track(draft.kind == ProactiveKind::wrapup ? ProactiveKind::wrapup : draft.card.kind, QStringLiteral("completed"));
    endDrafting(draft);
}

QCoro::Task<void> ProactiveCoordinator::replyDraftTask(QPointer<ProactiveCoordinator> self, Task task, DraftSnapshot draft)
{
    if (!self)
        co_return;
    const auto stillCurrent = [&] {
        return self && !task->cancelled && self->m_generation == draft.generation && self->showsCard(draft.card.id);
    };
    if (draft.card.preview) {
        if (stillCurrent())
            self->publishPreviewDraft(draft, QString());
        co_return;
    }
    if (!draft.mail || !draft.account) {
        self->failDraft(task, draft, unavailableSentence);
        co_return;
    }
    const auto account = self->selectedAccount(QStringLiteral("gmail"));
    if (!account || account->id != *draft.account) {
        self->failDraft(task, draft, unavailableSentence);
        co_return;
    }
    const GmailService gmail{self->googleAPI(QStringLiteral("gmail"), *draft.account, QStringLiteral("reply_read"))};
    auto reading = gmail.readMessage(draft.mail->id);
    const auto message = co_await reading;
    if (!self)
        co_return;
    if (!message) {
        self->failDraft(task, draft, message.error().message);
        co_return;
    }
    const QString context = GmailService::describe(*message);
    const auto target = GmailService::ReplyTarget::make(
        *message, draft.awaiting ? std::optional(draft.awaiting->recipientAddress) : std::nullopt);
    if (!target) {
        self->failDraft(task, draft, target.error().message);
        co_return;
    }
    if (target->threadID != draft.mail->threadID) {
        self->failDraft(task, draft, staleMailSentence);
        co_return;
    }
    if (!stillCurrent())
        co_return;
    if (!self->m_backend) {
        self->failDraft(task, draft, unavailableSentence);
        co_return;
    }
    auto asking = self->m_backend->proactiveBrief(draft.kind, context, true, QString(), QString(), draft.feature);
    const auto answer = co_await asking;
    if (!self)
        co_return;
    if (!answer) {
        self->failDraft(task, draft, briefSentence(answer.error()));
        co_return;
    }
    if (!stillCurrent())
        co_return;
    EmailComposePayload payload;
    payload.to = QStringList{target->to};
    payload.subject = target->subject;
    payload.body = *answer;
    payload.isReply = true;
    payload.sendEnabled = true;
    payload.send = [self, draft, target = *target](QString, QString, QString body) {
        return sendReplyDraft(self, draft, target, std::move(body));
    };
    const QString refineContext = Characters::prefix(context, 60000);
    self->m_replyVoice->configure(*answer, [self, draft, refineContext](QString body, QString instruction) {
        return refineDraft(self, draft, refineContext, true, std::move(body), std::move(instruction));
    });
    self->setReplyDraft(payload);
    self->track(draft.card.kind, QStringLiteral("completed"));
    self->endDrafting(draft);
}

QCoro::Task<void> ProactiveCoordinator::followUpDraftTask(QPointer<ProactiveCoordinator> self, Task task,
                                                          DraftSnapshot draft, QString meetingText)
{
    if (!self)
        co_return;
    const auto stillCurrent = [&] {
        return self && !task->cancelled && self->m_generation == draft.generation && self->showsCard(draft.card.id);
    };
    if (draft.card.preview) {
        if (stillCurrent())
            self->publishPreviewDraft(draft, meetingText);
        co_return;
    }
    if (!self->m_backend) {
        self->failDraft(task, draft, unavailableSentence);
        co_return;
    }
    auto asking = self->m_backend->proactiveBrief(ProactiveKind::wrapup, meetingText, true, QString(), QString(),
                                                   draft.feature);
    const auto answer = co_await asking;
    if (!self)
        co_return;
    if (!answer) {
        self->failDraft(task, draft, briefSentence(answer.error()));
        co_return;
    }
    if (!stillCurrent())
        co_return;
    EmailComposePayload payload;
    payload.to = draft.meeting->attendeeEmails;
    payload.subject = QStringLiteral("Follow-up: ") + draft.meeting->title;
    payload.body = *answer;
    payload.isReply = false;
    payload.sendEnabled = true;
    payload.send = [self, draft](QString to, QString subject, QString body) {
        return sendFollowUpDraft(self, draft, std::move(to), std::move(subject), std::move(body));
    };
    self->m_replyVoice->configure(*answer, [self, draft, meetingText](QString body, QString instruction) {
        return refineDraft(self, draft, meetingText, false, std::move(body), std::move(instruction));
    });
    self->setReplyDraft(payload);
    self->track(ProactiveKind::wrapup, QStringLiteral("completed"));
    self->endDrafting(draft);
}

QCoro::Task<QString> ProactiveCoordinator::sendReplyDraft(QPointer<ProactiveCoordinator> self, DraftSnapshot draft,
                                                          GmailService::ReplyTarget target, QString body)
{
    if (!self || !self->draftStillHolds(draft, true, true))
        co_return replyRefusal;
    if (!self->m_auth || !self->m_auth->state().isSignedIn() || !draft.account)
        co_return replyRefusal;
    const std::shared_ptr<ManagedIntegrations> managed = self->m_managed;
    if (!managed)
        co_return QStringLiteral("Reply cancelled.");
    co_return co_await managed->sendReply(*draft.account, draft.requestID, std::move(target), std::move(body));
}

QCoro::Task<QString> ProactiveCoordinator::sendFollowUpDraft(QPointer<ProactiveCoordinator> self, DraftSnapshot draft,
                                                             QString to, QString subject, QString body)
{
    if (!self || !self->draftStillHolds(draft, true, true))
        co_return followUpRefusal;
    if (!self->m_auth || !self->m_auth->state().isSignedIn())
        co_return followUpRefusal;
    const std::shared_ptr<ManagedIntegrations> managed = self->m_managed;
    if (!managed)
        co_return QStringLiteral("Sending cancelled.");
    co_return co_await managed->sendEmail(draft.requestID, std::move(to), std::move(subject), std::move(body));
}

QCoro::Task<std::expected<QString, QString>> ProactiveCoordinator::refineDraft(QPointer<ProactiveCoordinator> self,
                                                                               DraftSnapshot draft, QString context,
                                                                               bool checkingAccount, QString body,
                                                                               QString instruction)
{
    // An empty error: the draft no longer stands; nothing is shown.
    if (!self || !self->draftStillHolds(draft, false, checkingAccount) || !self->m_backend)
        co_return std::unexpected(QString());
    auto asking = self->m_backend->proactiveBrief(draft.kind, std::move(context), true, std::move(instruction),
                                                   std::move(body), draft.feature);
    const auto answer = co_await asking;
    if (!answer)
        co_return std::unexpected(briefSentence(answer.error()));
    co_return *answer;
}

void ProactiveCoordinator::showSummary()
{
    m_replyVoice->cancel();
    m_replyVoice->reset();
    setReplyDraft(std::nullopt);
    setActionError(std::nullopt);
}

} // namespace Tessaline
