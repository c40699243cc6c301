// The mail cards: the inbox scan, dates and flights found in mail and the
// threads waiting for a reply.
#include "Tessaline/Features/Proactive/ProactiveMailCards.h"

#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/Model/ProactiveSmartCards.h"
#include "Tessaline/Features/Proactive/ProactiveEngineSupport.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace Tessaline {

using namespace ProactiveEngine;

ProactiveMailCards::ProactiveMailCards(Clock *clock, Preferences *defaults, const ProactiveCardQueue &queue,
                                       Platform::InputIdle *inputIdle, Hooks hooks, QObject *parent)
    : QObject(parent), m_clock(clock), m_defaults(defaults), m_queue(queue), m_inputIdle(inputIdle),
      m_hooks(std::move(hooks)), m_nextMail(distantPast())
{
}

ProactiveMailCards::~ProactiveMailCards()
{
    cancel();
}

QDateTime ProactiveMailCards::wallNow() const
{
    return m_clock ? m_clock->wallNow() : QDateTime::currentDateTimeUtc();
}

void ProactiveMailCards::reset(const QString &storageKey, bool forgetCheckpoint)
{
    cancel();
    m_storageKey = storageKey;
    if (forgetCheckpoint && m_defaults)
        m_defaults->remove(m_storageKey);
    m_checkpoint.reset();
    if (const auto stored = m_defaults ? m_defaults->objectValue(m_storageKey) : std::nullopt) {
        if (auto decoded = ProactiveMailCheckpoint::fromJson(*stored))
            m_checkpoint = std::move(*decoded);
    }
    m_nextMail = distantPast();
}

void ProactiveMailCards::cancel()
{
    cancelTask(m_scanTask);
}

void ProactiveMailCards::resume()
{
    m_nextMail = distantPast();
    m_mailWaitIsIdle = false;
}

void ProactiveMailCards::persistCheckpoint()
{
    if (!m_defaults || m_storageKey.isEmpty())
        return;
    if (m_checkpoint)
        m_defaults->setValue(m_storageKey, m_checkpoint->toJson());
    else
        m_defaults->remove(m_storageKey);
}

void ProactiveMailCards::acknowledge(const ProactiveCandidate &card)
{
    QSet<QString> ids;
    for (const ProactiveMail &mail : card.mails)
        ids.insert(mail.id);
    if (!ids.isEmpty()) {
        if (m_checkpoint)
            m_checkpoint->acknowledge(ids);
        persistCheckpoint();
    }
}

// MARK: The day's mail cap

QString ProactiveMailCards::countKey() const
{
    return m_storageKey + QStringLiteral(".emailCount");
}

qint64 ProactiveMailCards::shownOn(const QString &today) const
{
    const QString key = countKey();
    return m_defaults->stringValue(key + QStringLiteral(".day")) == today ? m_defaults->integerValue(key) : 0;
}

bool ProactiveMailCards::admits(const ProactiveCandidate &card, const QString &today)
{
    if (!m_defaults || card.kind != ProactiveKind::email || card.preview)
        return true;
    const qint64 count = shownOn(today);
    const qint64 cap = m_defaults->integerValue(ProactivePreference::emailCap);
    if ((cap > 0 && count >= cap) || (cap <= 0 && count >= 1)) {
        acknowledge(card);
        return false;
    }
    return true;
}

void ProactiveMailCards::countShown(const ProactiveCandidate &card, const QString &today)
{
    if (!m_defaults)
        return;
    if (card.kind == ProactiveKind::email) {
        const qint64 count = shownOn(today);
        m_defaults->setString(countKey() + QStringLiteral(".day"), today);
        m_defaults->setInteger(countKey(), count + 1);
    } else if (card.kind == ProactiveKind::nudge && card.awaiting) {
        ReplyWatchState state = replyState();
        state.nudged.append(card.awaiting->threadID);
        if (state.nudged.size() > ReplyWatchState::nudgedLimit)
            state.nudged = state.nudged.mid(state.nudged.size() - ReplyWatchState::nudgedLimit);
        state.lastNudgeDay = today;
        setReplyState(state);
        const QString thread = card.awaiting->threadID;
        m_awaiting.removeIf([&](const AwaitingReply &reply) { return reply.threadID == thread; });
    }
}

// MARK: Mail dates and flights

QJsonObject ProactiveMailCards::FlightState::toJson() const
{
    QJsonArray flightArray;
    for (const ProactiveFlight &flight : flights)
        flightArray.append(flight.toJson());
    return QJsonObject{{QStringLiteral("flights"), flightArray}, {QStringLiteral("read"), QJsonArray::fromStringList(read)}};
}

std::optional<ProactiveMailCards::FlightState> ProactiveMailCards::FlightState::fromJson(const QJsonObject &object)
{
    const QJsonValue flightValues = object.value(QLatin1String("flights"));
    const QJsonValue readValues = object.value(QLatin1String("read"));
    if (!flightValues.isArray() || !readValues.isArray())
        return std::nullopt;
    FlightState state;
    for (const QJsonValue &value : flightValues.toArray()) {
        const auto flight = value.isObject() ? ProactiveFlight::fromJson(value.toObject()) : std::nullopt;
        if (!flight)
            return std::nullopt;
        state.flights.append(*flight);
    }
    for (const QJsonValue &value : readValues.toArray()) {
        if (!value.isString())
            return std::nullopt;
        state.read.append(value.toString());
    }
    return state;
}

ProactiveMailCards::FlightState ProactiveMailCards::flightState() const
{
    if (!m_defaults || m_storageKey.isEmpty())
        return {};
    if (m_flightRecord && m_flightRecord->revision == m_defaults->revision()
        && m_flightRecord->record.first == m_storageKey)
        return m_flightRecord->record.second;
    const auto stored = m_defaults->objectValue(m_storageKey + QStringLiteral(".flights"));
    FlightState state = stored ? FlightState::fromJson(*stored).value_or(FlightState{}) : FlightState{};
    m_flightRecord = {m_defaults->revision(), {m_storageKey, state}};
    return state;
}

void ProactiveMailCards::setFlightState(const FlightState &state)
{
    if (!m_defaults || m_storageKey.isEmpty())
        return;
    m_defaults->setValue(m_storageKey + QStringLiteral(".flights"), state.toJson());
}

void ProactiveMailCards::noticeDatesAndFlights(const QList<ProactiveMail> &mails, const QDateTime &now)
{
    if (!m_defaults)
        return;
    const Switches on = m_hooks.switches();
    if (on.emailDates) {
        const QSet<QString> shown = m_queue.shownSet();
        const CalendarDates dates = m_hooks.calendar();
        const DateMentionDetector detector(dates);
        for (const ProactiveMail &mail : mails) {
            if (shown.contains(QStringLiteral("date:") + mail.id) || FlightBooking::isBooking(mail.subject))
                continue;
            if (mail.labels.intersects(EmailDates::noiseLabels()))
                continue;
            if (mail.bulk && !mail.labels.contains(QStringLiteral("IMPORTANT")))
                continue;
            if (!EmailDates::plans().search(mail.subject + QStringLiteral(". ") + mail.snippet))
                continue;
            const auto found = EmailDates::find(mail.subject, mail.snippet, now, &detector, dates);
            if (!found)
                continue;
            const ProactiveCardSpec offer = EmailDates::card(*found, mail, now, dates);
            ProactiveCandidate candidate;
            candidate.id = offer.id;
            candidate.kind = ProactiveKind::dateFound;
            candidate.source = QStringLiteral("Gmail");
            candidate.title = offer.title;
            candidate.detail = offer.detail;
            candidate.expires = offer.expires;
            candidate.mails = {mail};
            candidate.found = *found;
            m_hooks.enqueue(candidate);
        }
    }

    if (!on.flights)
        return;
    const auto account = m_hooks.selectedAccount(QStringLiteral("gmail"));
    if (!account)
        return;
    FlightState state = flightState();
    QList<ProactiveMail> taken;
    for (const ProactiveMail &mail : mails) {
        if (taken.size() == 2)
            break;
        if (FlightBooking::isBooking(mail.subject) && !state.read.contains(mail.id))
            taken.append(mail);
    }
    if (taken.isEmpty())
        return;
    for (const ProactiveMail &mail : std::as_const(taken))
        state.read.append(mail.id);
    if (state.read.size() > FlightState::readLimit)
        state.read = state.read.mid(state.read.size() - FlightState::readLimit);
    setFlightState(state);
    [[maybe_unused]] auto reading =
        flightRead(QPointer(this), m_hooks.generation(), taken,
                   m_hooks.googleAPI(QStringLiteral("gmail"), account->id, QStringLiteral("flight_read")));
}

QCoro::Task<void> ProactiveMailCards::flightRead(QPointer<ProactiveMailCards> self, QUuid generation,
                                                   QList<ProactiveMail> mails, GoogleAPI api)
{
    const ProactiveGoogleSource source{std::move(api)};
    QList<ProactiveFlight> found;
    for (const ProactiveMail &mail : std::as_const(mails)) {
        auto fetching = source.messageBody(mail.id);
        const auto body = co_await fetching;
        if (!self)
            co_return;
        if (!body)
            continue;
        found.append(FlightBooking::parse(body->html, mail.id, mail.threadID, self->wallNow()));
    }
    if (!self || self->m_hooks.generation() != generation || found.isEmpty())
        co_return;
    FlightState state = self->flightState();
    QSet<QString> keys;
    for (const ProactiveFlight &flight : std::as_const(state.flights))
        keys.insert(flight.key());
    for (const ProactiveFlight &flight : std::as_const(found)) {
        const QString key = flight.key();
        if (keys.contains(key))
            continue;
        keys.insert(key);
        state.flights.append(flight);
    }
    std::stable_sort(state.flights.begin(), state.flights.end(),
                     [](const ProactiveFlight &a, const ProactiveFlight &b) { return a.departure < b.departure; });
    // The earliest departures are the ones whose cards come next: the
    // latest are dropped.
    if (state.flights.size() > FlightState::flightLimit)
        state.flights.resize(FlightState::flightLimit);
    self->setFlightState(state);
}

void ProactiveMailCards::offerFlights(const QDateTime &now)
{
    if (!m_hooks.switches().flights || m_storageKey.isEmpty())
        return;
    FlightState state = flightState();
    const qsizetype before = state.flights.size();
    state.flights.removeIf([&](const ProactiveFlight &flight) { return flight.departure < now; });
    if (state.flights.size() != before)
        setFlightState(state);
    if (state.flights.isEmpty())
        return;
    const CalendarDates dates = m_hooks.calendar();
    // Cards that already wait or show are passed over like shown ones, before
    // their texts are written (this runs on every tick).
    const std::optional<ProactiveCandidate> &shown = m_hooks.shownCard();
    const QSet<QString> &offered = m_queue.offeredSet(shown ? std::optional(shown->id) : std::nullopt);
    for (const ProactiveFlight &flight : std::as_const(state.flights)) {
        const auto offer = FlightBooking::card(flight, now, offered, dates);
        if (!offer)
            continue;
        ProactiveCandidate candidate;
        candidate.id = offer->id;
        candidate.kind = ProactiveKind::flight;
        candidate.source = QStringLiteral("Flight");
        candidate.title = offer->title;
        candidate.detail = offer->detail;
        candidate.expires = offer->expires;
        candidate.flight = flight;
        candidate.actionTitle = offer->id.startsWith(QLatin1String("flight-checkin:")) && flight.checkInURL
                                    ? QStringLiteral("Check in")
                                    : QStringLiteral("Open booking");
        m_hooks.enqueue(candidate);
    }
}

// MARK: Mail scan

void ProactiveMailCards::scan(const QDateTime &now)
{
    const Switches on = m_hooks.switches();
    if (on.email && !m_hooks.selectedAccount(QStringLiteral("gmail")))
        m_hooks.setStatus(QStringLiteral("Connect Gmail in Settings → Apps to detect new inbox mail."));

    if (m_mailWaitIsIdle && m_inputIdle) {
        const std::optional<double> idle = m_inputIdle->secondsSinceLastInput();
        if (idle && *idle < 30) {
            m_mailWaitIsIdle = false;
            if (now < m_nextMail)
                m_nextMail = now;
        }
    }

    if (!(on.email || on.emailDates || on.flights) || m_scanTask || now < m_nextMail)
        return;
    const auto account = m_hooks.selectedAccount(QStringLiteral("gmail"));
    if (!account)
        return;
    GoogleAPI api = m_hooks.googleAPI(QStringLiteral("gmail"), account->id, QStringLiteral("mail_scan"));
    const QUuid generation = m_hooks.generation();
    const std::optional<ProactiveMailCheckpoint> checkpoint = m_checkpoint;
    m_nextMail = now.addSecs(30);
    m_scanTask = std::make_shared<ProactiveTaskToken>();
    [[maybe_unused]] auto scanning = mailScan(QPointer(this), m_scanTask, generation, std::move(api), checkpoint, now);
}

ProactiveCandidate ProactiveMailCards::mailCard(const QList<ProactiveMail> &mails, const QString &account,
                                                const QDateTime &now)
{
    const ProactiveMail &first = mails.first();
    ProactiveCandidate card;
    card.id = QStringLiteral("mail:") + first.id;
    card.kind = ProactiveKind::email;
    card.source = QStringLiteral("Gmail \u00B7 ") + account;
    if (mails.size() == 1) {
        card.title = first.name() + QStringLiteral(" emailed");
        card.detail = first.subject.isEmpty() ? QStringLiteral("View your new message.") : first.subject;
    } else {
        card.title = QString::number(mails.size()) + QStringLiteral(" new emails");
        card.detail = first.name() + QStringLiteral(": ") + first.subject;
    }
    card.expires = now.addSecs(3600);
    card.mails = mails;
    return card;
}

QCoro::Task<void> ProactiveMailCards::mailScan(QPointer<ProactiveMailCards> self, Task task, QUuid generation,
                                                 GoogleAPI api, std::optional<ProactiveMailCheckpoint> checkpoint,
                                                 QDateTime now)
{
    if (!self)
        co_return;
    ProactiveGoogleSource source{std::move(api)};
    source.metadataMemo = self->m_metadataMemo;
    auto scanning = source.scanMail(checkpoint, now);
    auto scanned = co_await scanning;
    if (!self)
        co_return;
    const auto clearTask = [&] {
        if (self && self->m_hooks.generation() == generation && self->m_scanTask == task)
            self->m_scanTask.reset();
    };
    if (!scanned) {
        if (task->cancelled || self->m_hooks.generation() != generation)
            co_return;
        // The kind and status only: a description may hold a server's body.
        qCWarning(lcProactive).noquote() << "mail scan failed:" << ProactiveGoogleSource::logSummary(scanned.error())
                                         << "status" << ProactiveGoogleSource::httpStatus(scanned.error()).value_or(0);
        self->m_mailFailures += 1;
        const int exponent = std::min(std::max(self->m_mailFailures - 1, 0), 6);
        self->m_nextMail = self->wallNow().addSecs(std::min<qint64>(30 * (qint64(1) << exponent), 300));
        self->m_hooks.setStatus(
            QStringLiteral("Inbox check failed. Retrying shortly. Reconnect Gmail in Settings \u2192 Apps if needed."));
        if (const auto *failure = std::get_if<GoogleAPI::Failure>(&scanned.error())) {
            auto refreshing = refreshExpiredConnection(self, *failure);
            co_await refreshing;
        }
        clearTask();
        co_return;
    }

    QSet<QString> handled;
    if (self->m_checkpoint)
        handled = QSet<QString>(self->m_checkpoint->handledIDs.begin(), self->m_checkpoint->handledIDs.end());
    if (task->cancelled || self->m_hooks.generation() != generation)
        co_return;
    ProactiveGoogleSource::MailScan result = std::move(*scanned);
    self->m_checkpoint = result.checkpoint;
    self->m_checkpoint->acknowledge(handled);
    self->persistCheckpoint();
    if (result.messages.isEmpty() && checkpoint && checkpoint->historyID == result.checkpoint.historyID)
        self->m_emptyMailScans += 1;
    else
        self->m_emptyMailScans = 0;
    self->m_mailFailures = 0;
    const double idle = self->m_inputIdle ? self->m_inputIdle->secondsSinceLastInput().value_or(0) : 0;
    self->m_mailWaitIsIdle = idle >= 600;
    const qint64 interval = idle >= 600 ? 900
                                        : std::min<qint64>(30 * (qint64(1) << std::min(self->m_emptyMailScans, 6)), 180);
    self->m_nextMail = self->wallNow().addSecs(interval);
    if (!checkpoint)
        self->m_hooks.setStatus(QStringLiteral("Ready \u00B7 existing mail ignored"));
    else
        self->m_hooks.setStatus(QStringLiteral("Watching inbox \u00B7 checked ") + self->m_hooks.calendar().shortTime(now));

    const QString filter = self->m_defaults->stringValue(ProactivePreference::senders).value_or(QString());
    const QSet<QString> senders = ProactivePreference::senderAddresses(filter);
    if (!filter.trimmed().isEmpty() && senders.isEmpty()) {
        self->m_hooks.setStatus(QStringLiteral("Enter exact sender email addresses, or clear the filter for all senders."));
        clearTask();
        co_return;
    }
    QList<ProactiveMail> accepted;
    QStringList rejected;
    for (const ProactiveMail &mail : std::as_const(result.messages)) {
        if (handled.contains(mail.id))
            continue;
        if (senders.isEmpty() || senders.contains(mail.address()))
            accepted.append(mail);
        else
            rejected.append(mail.id);
    }
    if (!rejected.isEmpty() && self->m_checkpoint) {
        self->m_checkpoint->acknowledge(QSet<QString>(rejected.begin(), rejected.end()));
        self->persistCheckpoint();
    }
    QSet<QString> known;
    for (const ProactiveCandidate &card : self->m_queue.cards()) {
        for (const ProactiveMail &mail : card.mails)
            known.insert(mail.id);
    }
    if (const std::optional<ProactiveCandidate> &shown = self->m_hooks.shownCard()) {
        for (const ProactiveMail &mail : shown->mails)
            known.insert(mail.id);
    }
    QList<ProactiveMail> fresh;
    for (const ProactiveMail &mail : std::as_const(accepted)) {
        if (!known.contains(mail.id))
            fresh.append(mail);
    }
    self->noticeDatesAndFlights(fresh, now);
    if (self->m_hooks.switches().email) {
        if (!fresh.isEmpty() && self->m_queue.size() < ProactiveCardQueue::limit)
            self->m_hooks.enqueue(mailCard(fresh, self->m_checkpoint->account, now));
    } else if (!fresh.isEmpty() && self->m_checkpoint) {
        QSet<QString> ids;
        for (const ProactiveMail &mail : std::as_const(fresh))
            ids.insert(mail.id);
        self->m_checkpoint->acknowledge(ids);
        self->persistCheckpoint();
    }
    clearTask();
}

QCoro::Task<void> ProactiveMailCards::refreshExpiredConnection(QPointer<ProactiveMailCards> self,
                                                                 GoogleAPI::Failure failure)
{
    const auto expiredStatus = [](int status) { return status == 401 || status == 403 || status == 404 || status == 410; };
    bool expired = false;
    if (const auto *auth = std::get_if<OAuthSession::AuthError>(&failure.reason)) {
        using Kind = OAuthSession::AuthError::Kind;
        expired = auth->kind == Kind::reauthRequired || auth->kind == Kind::notConnected
                  || (auth->kind == Kind::http && expiredStatus(auth->status));
    } else {
        // The backend's read proxy refused: its status.
        expired = expiredStatus(failure.status);
    }
    if (!self || !expired)
        co_return;
    const QDateTime now = self->wallNow();
    if (self->m_lastConnectionRefresh.isValid() && secondsBetween(self->m_lastConnectionRefresh, now) <= 300)
        co_return;
    self->m_lastConnectionRefresh = now;
    if (self->m_hooks.refreshConnections) {
        auto refreshing = self->m_hooks.refreshConnections();
        co_await refreshing;
    }
}

// MARK: Awaiting replies

QJsonObject ProactiveMailCards::ReplyWatchState::toJson() const
{
    QJsonObject examinedObject;
    for (auto it = examined.cbegin(); it != examined.cend(); ++it)
        examinedObject.insert(it.key(), ProactiveTime::referenceSeconds(it.value()));
    QJsonObject object{{QStringLiteral("examined"), examinedObject},
                       {QStringLiteral("nudged"), QJsonArray::fromStringList(nudged)},
                       {QStringLiteral("lastNudgeDay"), lastNudgeDay}};
    if (lastScan)
        object.insert(QStringLiteral("lastScan"), ProactiveTime::referenceSeconds(*lastScan));
    return object;
}

std::optional<ProactiveMailCards::ReplyWatchState>
ProactiveMailCards::ReplyWatchState::fromJson(const QJsonObject &object)
{
    const QJsonValue examinedValue = object.value(QLatin1String("examined"));
    const QJsonValue nudgedValue = object.value(QLatin1String("nudged"));
    const QJsonValue dayValue = object.value(QLatin1String("lastNudgeDay"));
    if (!examinedValue.isObject() || !nudgedValue.isArray() || !dayValue.isString())
        return std::nullopt;
    const auto date = [](const QJsonValue &value) -> std::optional<QDateTime> {
        if (!value.isDouble() || std::fabs(value.toDouble()) > 1e12)
            return std::nullopt;
        return ProactiveTime::fromReferenceSeconds(value.toDouble());
    };
    ReplyWatchState state;
    const QJsonObject examinedObject = examinedValue.toObject();
    for (auto it = examinedObject.constBegin(); it != examinedObject.constEnd(); ++it) {
        const auto when = date(it.value());
        if (!when)
            return std::nullopt;
        state.examined.insert(it.key(), *when);
    }
    for (const QJsonValue &value : nudgedValue.toArray()) {
        if (!value.isString())
            return std::nullopt;
        state.nudged.append(value.toString());
    }
    if (const QJsonValue scan = object.value(QLatin1String("lastScan")); !scan.isUndefined()) {
        state.lastScan = date(scan);
        if (!state.lastScan)
            return std::nullopt;
    }
    state.lastNudgeDay = dayValue.toString();
    return state;
}

ProactiveMailCards::ReplyWatchState ProactiveMailCards::replyState() const
{
    if (!m_defaults || m_storageKey.isEmpty())
        return {};
    const auto stored = m_defaults->objectValue(m_storageKey + QStringLiteral(".replyWatch"));
    return stored ? ReplyWatchState::fromJson(*stored).value_or(ReplyWatchState{}) : ReplyWatchState{};
}

void ProactiveMailCards::setReplyState(const ReplyWatchState &state)
{
    if (!m_defaults || m_storageKey.isEmpty())
        return;
    m_defaults->setValue(m_storageKey + QStringLiteral(".replyWatch"), state.toJson());
}

ProactiveCandidate ProactiveMailCards::nudgeCard(const AwaitingReply &reply, const QDateTime &now)
{
    const qint64 days = std::max<qint64>(reply.sentAt.msecsTo(now) / 1000 / 86400, 3);
    // An addressee without a display name is named by the address.
    const QString name = reply.recipientName.isEmpty() ? reply.recipientAddress : reply.recipientName;
    ProactiveCandidate card;
    card.id = QStringLiteral("nudge:") + reply.threadID;
    card.kind = ProactiveKind::nudge;
    card.source = QStringLiteral("Gmail");
    card.title = QStringLiteral("No reply from ") + name + QStringLiteral(" yet");
    card.detail = reply.subject.isEmpty()
                      ? QStringLiteral("You wrote ") + QString::number(days) + QStringLiteral(" days ago.")
                      : reply.subject + QStringLiteral(" \u00B7 sent ") + QString::number(days) + QStringLiteral(" days ago");
    card.expires = now.addSecs(3600);
    card.awaiting = reply;
    return card;
}

void ProactiveMailCards::offerReplies(const QDateTime &now, const QDateTime &startedAt)
{
    const Switches on = m_hooks.switches();
    if (on.email && on.replyNudges && !m_replyTaskRunning && now >= m_nextReplyScan) {
        if (const auto account = m_hooks.selectedAccount(QStringLiteral("gmail")))
            scanReplies(*account, now, startedAt);
    }
    if (!on.replyNudges || m_awaiting.isEmpty())
        return;
    const ReplyWatchState state = replyState();
    if (state.lastNudgeDay == m_hooks.dayKey(now))
        return;
    for (const AwaitingReply &reply : std::as_const(m_awaiting)) {
        if (!state.nudged.contains(reply.threadID)) {
            m_hooks.enqueue(nudgeCard(reply, now));
            return;
        }
    }
}

void ProactiveMailCards::scanReplies(const ManagedIntegrations::Account &account, const QDateTime &now,
                                     const QDateTime &startedAt)
{
    if (secondsBetween(startedAt, now) <= 300 || m_storageKey.isEmpty())
        return;
    const ReplyWatchState state = replyState();
    if (state.lastScan && secondsBetween(*state.lastScan, now) < 10800) {
        m_nextReplyScan = state.lastScan->addSecs(10800);
        return;
    }
    m_nextReplyScan = now.addSecs(10800);
    QSet<QString> skipping(state.nudged.begin(), state.nudged.end());
    for (auto it = state.examined.cbegin(); it != state.examined.cend(); ++it) {
        if (secondsBetween(it.value(), now) < 86400)
            skipping.insert(it.key());
    }
    m_replyTaskRunning = true;
    [[maybe_unused]] auto scanning =
        replyScan(QPointer(this), m_hooks.generation(),
                  m_hooks.googleAPI(QStringLiteral("gmail"), account.id, QStringLiteral("reply_scan")), now, skipping);
}

QCoro::Task<void> ProactiveMailCards::replyScan(QPointer<ProactiveMailCards> self, QUuid generation, GoogleAPI api,
                                                  QDateTime now, QSet<QString> skipping)
{
    if (!self)
        co_return;
    const ProactiveGoogleSource source{std::move(api)};
    auto scanning = source.awaitingReplies(now, skipping);
    auto scanned = co_await scanning;
    if (!self)
        co_return;
    self->m_replyTaskRunning = false;
    if (self->m_hooks.generation() != generation)
        co_return;
    if (!scanned) {
        // The kind and status only: a description may hold a server's body.
        qCWarning(lcProactive).noquote() << "reply scan failed:" << ProactiveGoogleSource::logSummary(scanned.error())
                                         << "status" << ProactiveGoogleSource::httpStatus(scanned.error()).value_or(0);
        self->m_nextReplyScan = self->wallNow().addSecs(1800);
        co_return;
    }
    ReplyWatchState state = self->replyState();
    state.lastScan = now;
    for (const QString &thread : std::as_const(scanned->examined))
        state.examined.insert(thread, now);
    state.examined.removeIf([&](const auto &entry) { return secondsBetween(entry.value(), now) >= 604800; });
    self->setReplyState(state);
    self->m_awaiting = scanned->awaiting;
}

} // namespace Tessaline
