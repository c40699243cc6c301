#include "Tessaline/Features/Proactive/Model/ProactiveGoogleSource.h"

#include "Tessaline/Core/Characters.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace Tessaline {

using namespace GoogleReplies;

namespace {

const QString profilePath = QStringLiteral("gmail/v1/users/me/profile");
const QString historyPath = QStringLiteral("gmail/v1/users/me/history");
const QString messagesPath = QStringLiteral("gmail/v1/users/me/messages");
const QString messagePrefix = QStringLiteral("gmail/v1/users/me/messages/");
const QString threadPrefix = QStringLiteral("gmail/v1/users/me/threads/");
const QString calendarListPath = QStringLiteral("calendar/v3/users/me/calendarList");
const QString inbox = QStringLiteral("INBOX");

bool excluded(const QSet<QString> &labels)
{
    for (const char *label : {"SENT", "DRAFT", "SPAM", "TRASH"})
        if (labels.contains(QLatin1String(label)))
            return true;
    return false;
}

QSet<QString> labelSet(const std::optional<QStringList> &labels)
{
    return labels ? QSet<QString>(labels->cbegin(), labels->cend()) : QSet<QString>();
}

// Spaces and tabs at both ends.
QString stripBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

// A Gmail id as one path segment (ids are plain letters and digits; any
// other character is encoded so that it cannot reach another path).
QString segment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

template<typename T>
ProactiveGoogleSource::Result<T> failed(ProactiveGoogleSource::Error error)
{
    return std::unexpected(std::move(error));
}

} // namespace

QString ProactiveGoogleSource::description(SyncError)
{
    return QStringLiteral("Mailbox sync could not finish. Reconnect Google if this continues.");
}

QString ProactiveGoogleSource::describe(const Error &error)
{
    if (const auto *failure = std::get_if<GoogleAPI::Failure>(&error))
        return GoogleAPI::describe(*failure);
    if (const auto *sync = std::get_if<SyncError>(&error))
        return description(*sync);
    return std::get<DecodingError>(error).what;
}

QString ProactiveGoogleSource::logSummary(const Error &error)
{
    if (const auto *sync = std::get_if<SyncError>(&error))
        return *sync == SyncError::repeatedPage ? QStringLiteral("repeated page token") : QStringLiteral("account changed");
    if (std::holds_alternative<DecodingError>(error))
        return QStringLiteral("undecodable reply");
    const auto &failure = std::get<GoogleAPI::Failure>(error);
    if (failure.cancelled)
        return QStringLiteral("cancelled");
    if (const auto status = httpStatus(error))
        return QStringLiteral("HTTP %1").arg(*status);
    return QStringLiteral("request failed");
}

std::optional<int> ProactiveGoogleSource::httpStatus(const Error &error)
{
    const auto *failure = std::get_if<GoogleAPI::Failure>(&error);
    if (!failure)
        return std::nullopt;
    if (const auto *auth = std::get_if<OAuthSession::AuthError>(&failure->reason);
        auth && auth->kind == OAuthSession::AuthError::Kind::http)
        return auth->status;
    if (failure->status > 0)
        return failure->status;
    return std::nullopt;
}

QString ProactiveGoogleSource::calendarSegment(const QString &calendarID)
{
    return ProactiveLinks::percentEncoded(calendarID, [](char32_t c) {
        const auto category = QChar::category(c);
        return (category >= QChar::Mark_NonSpacing && category <= QChar::Number_DecimalDigit)
               || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
    });
}

std::optional<HttpRequest> ProactiveGoogleSource::request(const QString &path, const QMap<QString, QString> &query,
                                                          CancellationHandle cancel) const
{
    QString base = api.baseURL.toString(QUrl::FullyEncoded);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // QMap keeps its keys sorted: the items go out by name.
    QByteArray items;
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        if (!items.isEmpty())
            items += '&';
        items += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
    }
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(items), QUrl::StrictMode);
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = requestTimeout;
    request.cancellation = std::move(cancel);
    return request;
}

template<typename T>
QCoro::Task<ProactiveGoogleSource::Result<T>> ProactiveGoogleSource::get(QString path, QMap<QString, QString> query,
                                                                         CancellationHandle cancel) const
{
    const auto prepared = request(path, query, std::move(cancel));
    if (!prepared)
        co_return failed<T>(DecodingError{QStringLiteral("The request's address could not be formed.")});
    const GoogleAPI::Send send = api.send;
    if (!send)
        co_return failed<T>(GoogleAPI::Failure{QStringLiteral("Google is not connected."), true});
    const auto reply = co_await send(*prepared);
    if (!reply)
        co_return failed<T>(reply.error());
    auto decoded = GoogleReplies::decode<T>(*reply);
    if (!decoded)
        co_return failed<T>(DecodingError{decoded.error()});
    co_return Result<T>(std::move(*decoded));
}

// Calendar -------------------------------------------------------------------

std::optional<QDateTime> ProactiveGoogleSource::eventTime(const QString &text, const QTimeZone &localZone)
{
    static const QRegularExpression internet(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(\\.\\d+)?(Z|[+-](\\d{2}):(\\d{2}))$"));
    if (const auto match = internet.match(text); match.hasMatch()) {
        const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        const int hour = match.captured(4).toInt();
        const int minute = match.captured(5).toInt();
        const int second = match.captured(6).toInt();
        if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        int offset = 0;
        if (match.captured(8) != QLatin1String("Z")) {
            const int hours = match.captured(9).toInt();
            const int minutes = match.captured(10).toInt();
            if (hours > 23 || minutes > 59)
                return std::nullopt;
            offset = (hours * 3600 + minutes * 60) * (match.captured(8).startsWith(QLatin1Char('-')) ? -1 : 1);
        }
        int millis = 0;
        if (const QString fraction = match.captured(7); !fraction.isEmpty())
            millis = int(std::lround(QStringView(fraction).mid(1).left(4).toString().leftJustified(4, QLatin1Char('0')).toInt() / 10.0));
        QDateTime instant(date, QTime(hour, minute, second), QTimeZone(offset));
        if (!instant.isValid())
            return std::nullopt;
        return instant.addMSecs(std::min(millis, 999)).toUTC();
    }
    static const QRegularExpression day(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    if (const auto match = day.match(text); match.hasMatch()) {
        const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        if (!date.isValid())
            return std::nullopt;
        const QDateTime midnight = date.startOfDay(localZone);
        if (!midnight.isValid())
            return std::nullopt;
        return midnight.toUTC();
    }
    return std::nullopt;
}

std::optional<ProactiveEvent> ProactiveGoogleSource::event(const Event &item, const QString &calendarID,
                                                           const QString &account, const QTimeZone &localZone)
{
    if (item.status == QStringLiteral("cancelled"))
        return std::nullopt;
    const QList<Attendee> attendees = item.attendees.value_or(QList<Attendee>());
    for (const Attendee &attendee : attendees)
        if (attendee.isSelf.value_or(false) && attendee.responseStatus == QStringLiteral("declined"))
            return std::nullopt;
    if (!item.start || !item.end)
        return std::nullopt;
    const auto text = [](const EventTime &time) { return time.dateTime ? time.dateTime : time.date; };
    const auto startText = text(*item.start);
    const auto endText = text(*item.end);
    if (!startText || !endText)
        return std::nullopt;
    const auto start = eventTime(*startText, localZone);
    const auto end = eventTime(*endText, localZone);
    if (!start || !end)
        return std::nullopt;

    ProactiveEvent event;
    event.id = calendarID + QLatin1Char(':') + item.id;
    event.source = QStringLiteral("Google Calendar \u00B7 ") + account;
    event.title = Characters::prefix(item.summary.value_or(QStringLiteral("Untitled meeting")), 500);
    event.start = *start;
    event.end = *end;
    event.allDay = !item.start->dateTime.has_value();
    event.details = Characters::prefix(item.description.value_or(QString()), 12000);
    for (const Attendee &attendee : attendees.mid(0, 50)) {
        if (attendee.displayName)
            event.attendees.append(*attendee.displayName);
        else if (attendee.email)
            event.attendees.append(*attendee.email);
    }
    event.sharedID = item.iCalUID;
    QList<std::optional<QString>> joinTexts{item.hangoutLink};
    if (item.conferenceData && item.conferenceData->entryPoints)
        for (const EntryPoint &entry : *item.conferenceData->entryPoints)
            if (entry.entryPointType == QStringLiteral("video"))
                joinTexts.append(entry.uri);
    joinTexts.append(item.location);
    joinTexts.append(item.description);
    event.joinURL = JoinLink::extract(joinTexts);
    for (const Attendee &attendee : attendees)
        if (!attendee.isSelf.value_or(false) && !attendee.resource.value_or(false) && attendee.email)
            event.attendeeEmails.append(attendee.email->toLower());
    event.attendeeEmails = event.attendeeEmails.mid(0, 50);
    event.location = Characters::prefix(item.location.value_or(QString()), 300);
    const bool organizerIsSelf = item.organizer && item.organizer->isSelf.value_or(false);
    bool invited = false;
    for (const Attendee &attendee : attendees)
        if (attendee.isSelf.value_or(false) && attendee.responseStatus == QStringLiteral("needsAction"))
            invited = true;
    event.needsReply = invited && !organizerIsSelf;
    event.organizedByMe = organizerIsSelf;
    if (item.organizer)
        event.organizer = Characters::prefix(item.organizer->displayName.value_or(item.organizer->email.value_or(QString())), 200);
    if (item.htmlLink) {
        const QUrl link(*item.htmlLink, QUrl::StrictMode);
        if (link.isValid())
            event.link = ProactiveLinks::googleCalendar(link);
    }
    return event;
}

namespace {

QCoro::Task<ProactiveGoogleSource::Result<ProactiveGoogleSource::CalendarRead>>
readEvents(ProactiveGoogleSource source, QDateTime from, QDateTime to, QString account,
           std::optional<QStringList> given, QTimeZone localZone)
{
    using Source = ProactiveGoogleSource;
    using CalendarRead = Source::CalendarRead;
    QStringList chosen;
    if (given) {
        chosen = *given;
    } else {
        QSet<QString> seen;
        std::optional<QString> token;
        bool forbidden = false;
        while (true) {
            QMap<QString, QString> query{{QStringLiteral("maxResults"), QStringLiteral("250")}};
            if (token)
                query.insert(QStringLiteral("pageToken"), *token);
            const auto page = co_await source.get<CalendarPage>(calendarListPath, query);
            if (!page) {
                if (Source::httpStatus(page.error()) == 403) {
                    forbidden = true;
                    break;
                }
                co_return failed<CalendarRead>(page.error());
            }
            for (const CalendarEntry &entry : page->items.value_or(QList<CalendarEntry>())) {
                if (entry.deleted.value_or(false) || !(entry.selected.value_or(false) || entry.primary.value_or(false)))
                    continue;
                const QString lower = entry.id.toLower();
                bool special = false;
                for (const char *marker : {"#holiday@", "#contacts@", "#weeknum@", "#weather@", "addressbook#"})
                    special = special || lower.contains(QLatin1String(marker));
                if (!special)
                    chosen.append(entry.id);
            }
            if (!page->nextPageToken)
                break;
            if (seen.contains(*page->nextPageToken))
                co_return failed<CalendarRead>(Source::SyncError::repeatedPage);
            seen.insert(*page->nextPageToken);
            token = page->nextPageToken;
        }
        if (forbidden)
            chosen = QStringList{QStringLiteral("primary")};
    }
    if (chosen.isEmpty())
        co_return CalendarRead{};

    const QString timeMin = from.toUTC().toString(Qt::ISODate);
    const QString timeMax = to.toUTC().toString(Qt::ISODate);
    QList<ProactiveEvent> collected;
    for (const QString &calendar : chosen) {
        const QString path = QStringLiteral("calendar/v3/calendars/") + Source::calendarSegment(calendar)
                             + QStringLiteral("/events");
        QSet<QString> seen;
        std::optional<QString> token;
        while (true) {
            QMap<QString, QString> query{{QStringLiteral("timeMin"), timeMin},
                                         {QStringLiteral("timeMax"), timeMax},
                                         {QStringLiteral("singleEvents"), QStringLiteral("true")},
                                         {QStringLiteral("orderBy"), QStringLiteral("startTime")},
                                         {QStringLiteral("maxResults"), QStringLiteral("250")}};
            if (token)
                query.insert(QStringLiteral("pageToken"), *token);
            const auto page = co_await source.get<EventPage>(path, query);
            if (!page)
                co_return failed<CalendarRead>(page.error());
            for (const Event &item : page->items.value_or(QList<Event>()))
                if (auto event = Source::event(item, calendar, account, localZone))
                    collected.append(std::move(*event));
            if (!page->nextPageToken)
                break;
            if (seen.contains(*page->nextPageToken))
                co_return failed<CalendarRead>(Source::SyncError::repeatedPage);
            seen.insert(*page->nextPageToken);
            token = page->nextPageToken;
        }
    }
    co_return CalendarRead{ProactiveEvent::deduplicated(collected), chosen};
}

} // namespace

QCoro::Task<ProactiveGoogleSource::Result<ProactiveGoogleSource::CalendarRead>>
ProactiveGoogleSource::events(QDateTime from, QDateTime to, QString account, std::optional<QStringList> calendars) const
{
    return readEvents(*this, std::move(from), std::move(to), std::move(account), std::move(calendars),
                      QTimeZone::systemTimeZone());
}

// Mail -----------------------------------------------------------------------

std::optional<double> ProactiveGoogleSource::internalSeconds(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    double value = 0;
    const auto parsed = std::from_chars(bytes.cbegin(), bytes.cend(), value);
    if (bytes.isEmpty() || parsed.ec != std::errc() || parsed.ptr != bytes.cend())
        return std::nullopt;
    // Beyond some 270,000 years no instant can be told.
    if (!std::isfinite(value) || std::fabs(value) > 8.64e18)
        return std::nullopt;
    return value / 1000.0;
}

ProactiveMail ProactiveGoogleSource::mail(const Metadata &metadata, const QDateTime &received, bool listIDMeansBulk)
{
    const auto header = [&](const char *key) { return Payload::header(metadata.payload, QLatin1String(key)); };
    ProactiveMail mail;
    mail.id = metadata.id;
    mail.threadID = metadata.threadId;
    mail.sender = Characters::prefix(header("from"), 300);
    mail.subject = Characters::prefix(header("subject"), 500);
    mail.received = received;
    mail.snippet = Characters::prefix(metadata.snippet.value_or(QString()), 400);
    mail.labels = labelSet(metadata.labelIds);
    const auto marks = [](const QString &value, std::initializer_list<const char *> words) {
        const QString word = stripBlanks(value.toLower());
        for (const char *candidate : words)
            if (word == QLatin1String(candidate))
                return true;
        return false;
    };
    if (!header("list-unsubscribe").isEmpty())
        mail.bulk = true;
    else if (listIDMeansBulk && !header("list-id").isEmpty())
        mail.bulk = true;
    else if (marks(header("precedence"), {"bulk", "list", "junk"}))
        mail.bulk = true;
    else if (listIDMeansBulk) {
        const QString autoSubmitted = stripBlanks(header("auto-submitted").toLower());
        mail.bulk = !autoSubmitted.isEmpty() && autoSubmitted != QLatin1String("no");
    }
    return mail;
}

namespace {

// One message check of a scan: a mail, nothing (rejected) or a failure.
struct Check
{
    QString id;
    std::optional<ProactiveMail> mail;
    std::optional<ProactiveGoogleSource::Error> failure;
};

// What a metadata reply says of its message whatever the time: the mail, or
// nothing when its labels or its date leave it out.
std::optional<ProactiveMail> judged(const Metadata &reply)
{
    const QSet<QString> labels = labelSet(reply.labelIds);
    if (!labels.contains(inbox) || excluded(labels))
        return std::nullopt;
    const auto seconds = ProactiveGoogleSource::internalSeconds(reply.internalDate);
    if (!seconds)
        return std::nullopt;
    return ProactiveGoogleSource::mail(reply, ProactiveTime::fromUnixSeconds(*seconds), false);
}

QCoro::Task<Check> checkMessage(ProactiveGoogleSource source, QString id, QDateTime baseline, QDateTime now,
                                CancellationHandle cancel)
{
    const QMap<QString, QString> query1{{QStringLiteral("format"), QStringLiteral("metadata")}};
    ProactiveGoogleSource::MetadataMemo *memo = source.metadataMemo.get();
    if (memo && memo->base != source.api.baseURL) {
        memo->entries.clear();
        memo->base = source.api.baseURL;
    }
    std::optional<HttpRequest> prepared;
    if (memo) {
        if (const auto entry = memo->entries.constFind(id); entry != memo->entries.cend()) {
            prepared = entry->request;
            prepared->cancellation = cancel;
        }
    }
    if (!prepared)
        prepared = source.request(messagePrefix + segment(id), query1, std::move(cancel));
    if (!prepared)
        co_return Check{id, std::nullopt,
                        ProactiveGoogleSource::DecodingError{QStringLiteral("The request's address could not be formed.")}};
    const GoogleAPI::Send send = source.api.send;
    if (!send)
        co_return Check{id, std::nullopt, GoogleAPI::Failure{QStringLiteral("Google is not connected."), true}};
    const auto reply = co_await send(*prepared);
    if (!reply) {
        const ProactiveGoogleSource::Error error = reply.error();
        if (ProactiveGoogleSource::httpStatus(error) == 404)
            co_return Check{id, std::nullopt, std::nullopt};
        co_return Check{id, std::nullopt, error};
    }
    std::optional<ProactiveMail> mail;
    bool known = false;
    // Found again after the wait: other checks may have added theirs.
    if (memo) {
        const auto &entries = memo->entries;
        if (const auto entry = entries.constFind(id); entry != entries.cend() && entry->reply == *reply) {
            mail = entry->mail;
            known = true;
        }
    }
    if (!known) {
        const auto decoded = GoogleReplies::decode<Metadata>(*reply);
        if (!decoded)
            co_return Check{id, std::nullopt, ProactiveGoogleSource::DecodingError{decoded.error()}};
        mail = judged(*decoded);
        if (memo) {
            HttpRequest made = *prepared;
            made.cancellation = {};
            memo->entries.insert(id, {std::move(made), *reply, mail});
        }
    }
    if (!mail || mail->received < baseline
        || double(mail->received.msecsTo(now)) / 1000.0 >= double(ProactiveGoogleSource::freshness))
        co_return Check{id, std::nullopt, std::nullopt};
    co_return Check{id, std::move(mail), std::nullopt};
}

QCoro::Task<ProactiveGoogleSource::Result<ProactiveGoogleSource::MailScan>>
scan(ProactiveGoogleSource source, std::optional<ProactiveMailCheckpoint> previous, QDateTime now)
{
    using Source = ProactiveGoogleSource;
    using MailScan = Source::MailScan;
    if (!previous) {
        const auto profile = co_await source.get<Profile>(profilePath, QMap<QString, QString>());
        if (!profile)
            co_return failed<MailScan>(profile.error());
        co_return MailScan{ProactiveMailCheckpoint{profile->emailAddress.toLower(), profile->historyId, now, now, {}, {}}, {}};
    }
    ProactiveMailCheckpoint checkpoint = *previous;
    QSet<QString> candidates(checkpoint.pendingIDs.cbegin(), checkpoint.pendingIDs.cend());
    QString historyID;
    bool recover = false;
    {
        QSet<QString> seen;
        std::optional<QString> token;
        while (true) {
            QMap<QString, QString> query{{QStringLiteral("startHistoryId"), checkpoint.historyID},
                                         {QStringLiteral("maxResults"), QStringLiteral("500")}};
            if (token)
                query.insert(QStringLiteral("pageToken"), *token);
            const auto page = co_await source.get<HistoryPage>(historyPath, query);
            if (!page) {
                if (Source::httpStatus(page.error()) == 404) {
                    recover = true;
                    break;
                }
                co_return failed<MailScan>(page.error());
            }
            for (const History &record : page->history.value_or(QList<History>())) {
                for (const Change &change : record.messagesAdded.value_or(QList<Change>()))
                    candidates.insert(change.message.id);
                for (const LabelChange &change : record.labelsAdded.value_or(QList<LabelChange>()))
                    if (change.labelIds.contains(inbox))
                        candidates.insert(change.message.id);
            }
            if (!page->nextPageToken) {
                historyID = page->historyId;
                break;
            }
            if (seen.contains(*page->nextPageToken))
                co_return failed<MailScan>(Source::SyncError::repeatedPage);
            seen.insert(*page->nextPageToken);
            token = page->nextPageToken;
        }
    }
    if (recover) {
        const auto profile = co_await source.get<Profile>(profilePath, QMap<QString, QString>());
        if (!profile)
            co_return failed<MailScan>(profile.error());
        if (profile->emailAddress.toLower() != checkpoint.account)
            co_return failed<MailScan>(Source::SyncError::accountChanged);
        const QDateTime start = std::max({checkpoint.checkedAt.addSecs(-Source::recoverySlack), checkpoint.baseline,
                                          now.addSecs(-Source::freshness)});
        const QString after = QStringLiteral("in:inbox after:") + QString::number(start.toMSecsSinceEpoch() / 1000);
        QSet<QString> seen;
        std::optional<QString> token;
        while (true) {
            QMap<QString, QString> query{{QStringLiteral("q"), after}, {QStringLiteral("maxResults"), QStringLiteral("500")}};
            if (token)
                query.insert(QStringLiteral("pageToken"), *token);
            const auto page = co_await source.get<MessagePage>(messagesPath, query);
            if (!page)
                co_return failed<MailScan>(page.error());
            for (const Ref &message : page->messages.value_or(QList<Ref>()))
                candidates.insert(message.id);
            if (!page->nextPageToken)
                break;
            if (seen.contains(*page->nextPageToken))
                co_return failed<MailScan>(Source::SyncError::repeatedPage);
            seen.insert(*page->nextPageToken);
            token = page->nextPageToken;
        }
        historyID = profile->historyId;
    }

    for (const QString &handled : checkpoint.handledIDs)
        candidates.remove(handled);
    QStringList sorted(candidates.cbegin(), candidates.cend());
    std::sort(sorted.begin(), sorted.end());
    const QStringList batch = sorted.mid(0, Source::scanBatch);
    const QStringList deferred = sorted.mid(Source::scanBatch);

    QList<ProactiveMail> found;
    QSet<QString> rejected;
    for (qsizetype first = 0; first < batch.size(); first += Source::checksInFlight) {
        // One group: its checks run together; the next starts once every
        // one of them has ended. Results count in the order they finish.
        // The first failure cancels the rest of its group.
        auto finished = std::make_shared<QList<Check>>();
        const CancellationHandle cancel = CancellationHandle::create();
        const auto run = [](ProactiveGoogleSource reader, QString id, QDateTime since, QDateTime at,
                            std::shared_ptr<QList<Check>> into, CancellationHandle stop) -> QCoro::Task<void> {
            Check check = co_await checkMessage(std::move(reader), std::move(id), std::move(since), std::move(at), stop);
            const bool failed = check.failure.has_value();
            // Recorded first: the cancelled checks end within cancel().
            into->append(std::move(check));
            if (failed)
                stop.cancel();
        };
        std::vector<QCoro::Task<void>> group;
        for (const QString &id : batch.mid(first, Source::checksInFlight))
            group.push_back(run(source, id, checkpoint.baseline, now, finished, cancel));
        for (auto &check : group)
            co_await check;
        for (const Check &check : *finished)
            if (check.failure)
                co_return failed<MailScan>(*check.failure);
        for (const Check &check : *finished) {
            if (check.mail)
                found.append(*check.mail);
            else
                rejected.insert(check.id);
        }
    }

    checkpoint.historyID = historyID;
    checkpoint.checkedAt = now;
    QStringList pending;
    for (const ProactiveMail &mail : found)
        pending.append(mail.id);
    pending.append(deferred);
    std::sort(pending.begin(), pending.end());
    checkpoint.pendingIDs = pending;
    checkpoint.acknowledge(rejected);
    // Only the ids left pending are checked again.
    if (source.metadataMemo) {
        const QSet<QString> kept(checkpoint.pendingIDs.cbegin(), checkpoint.pendingIDs.cend());
        source.metadataMemo->entries.removeIf([&](const auto &entry) { return !kept.contains(entry.key()); });
    }
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.received < b.received; });
    co_return MailScan{checkpoint, found};
}

} // namespace

QCoro::Task<ProactiveGoogleSource::Result<ProactiveGoogleSource::MailScan>>
ProactiveGoogleSource::scanMail(std::optional<ProactiveMailCheckpoint> checkpoint, QDateTime now) const
{
    return scan(*this, std::move(checkpoint), std::move(now));
}

namespace {

QCoro::Task<ProactiveGoogleSource::Result<ProactiveGoogleSource::ReplyScan>>
replies(ProactiveGoogleSource source, QDateTime now, QSet<QString> skipping)
{
    using Source = ProactiveGoogleSource;
    using ReplyScan = Source::ReplyScan;
    const QMap<QString, QString> query2{{QStringLiteral("q"), QStringLiteral("in:sent -in:chats older_than:3d newer_than:7d")},
                       {QStringLiteral("maxResults"), QStringLiteral("20")}};
    const auto sent = co_await source.get<SentPage>(
        messagesPath, query2);
    if (!sent)
        co_return failed<ReplyScan>(sent.error());
    QStringList candidates;
    for (const SentRef &message : sent->messages.value_or(QList<SentRef>()))
        if (!skipping.contains(message.threadId) && !candidates.contains(message.threadId))
            candidates.append(message.threadId);
    ReplyScan result;
    for (const QString &threadID : candidates.mid(0, 10)) {
        const QMap<QString, QString> query3{{QStringLiteral("format"), QStringLiteral("metadata")}};
        const auto thread = co_await source.get<Thread>(threadPrefix + segment(threadID), query3);
        if (!thread)
            co_return failed<ReplyScan>(thread.error());
        result.examined.append(threadID);
        const QList<ThreadMessage> messages = thread->messages.value_or(QList<ThreadMessage>());
        if (messages.isEmpty())
            continue;
        const bool listMail = std::any_of(messages.cbegin(), messages.cend(), [](const ThreadMessage &message) {
            return !Payload::header(message.payload, QStringLiteral("list-id")).isEmpty()
                   || !Payload::header(message.payload, QStringLiteral("list-unsubscribe")).isEmpty();
        });
        if (listMail)
            continue;
        const auto time = [](const ThreadMessage &message) {
            return message.internalDate ? Source::internalSeconds(*message.internalDate).value_or(0) : 0.0;
        };
        const ThreadMessage *latest = &messages.first();
        for (const ThreadMessage &message : messages)
            if (time(message) > time(*latest))
                latest = &message;
        const auto seconds = latest->internalDate ? Source::internalSeconds(*latest->internalDate) : std::nullopt;
        if (!seconds || !latest->id || !latest->labelIds)
            continue;
        if (!latest->labelIds->contains(QStringLiteral("SENT")) || latest->labelIds->contains(QStringLiteral("DRAFT")))
            continue;
        const QDateTime sentAt = ProactiveTime::fromUnixSeconds(*seconds);
        const double age = double(sentAt.msecsTo(now)) / 1000.0;
        if (age < 259200 || age > 604800)
            continue;
        const auto recipients = ReplyWatch::recipients(Payload::header(latest->payload, QStringLiteral("to")));
        if (recipients.isEmpty() || recipients.size() > 3)
            continue;
        const bool automated = std::any_of(recipients.cbegin(), recipients.cend(), [](const ReplyWatch::Recipient &r) {
            const QString address = r.address.toLower();
            for (const char *marker : {"no-reply", "noreply", "donotreply", "do-not-reply", "notifications@", "mailer-daemon"})
                if (address.contains(QLatin1String(marker)))
                    return true;
            return false;
        });
        if (automated)
            continue;
        const ReplyWatch::Recipient &first = recipients.first();
        result.awaiting.append({threadID, *latest->id, first.name.isEmpty() ? first.address : first.name, first.address,
                                Characters::prefix(Payload::header(latest->payload, QStringLiteral("subject")), 300),
                                sentAt});
    }
    co_return result;
}

QCoro::Task<ProactiveGoogleSource::Result<QList<ProactiveMail>>> inboxOf(ProactiveGoogleSource source, int limit)
{
    using Source = ProactiveGoogleSource;
    using Mails = QList<ProactiveMail>;
    const QMap<QString, QString> query4{{QStringLiteral("q"), QStringLiteral("in:inbox -category:promotions -category:social -category:forums newer_than:7d")},
                       {QStringLiteral("maxResults"), QString::number(limit)}};
    const auto page = co_await source.get<MessagePage>(
        messagesPath, query4);
    if (!page)
        co_return failed<Mails>(page.error());
    QStringList ids;
    for (const Ref &message : page->messages.value_or(QList<Ref>()))
        ids.append(message.id);
    ids = ids.mid(0, std::max(limit, 0));

    struct Fetched
    {
        std::optional<ProactiveMail> mail;
        std::optional<Source::Error> failure;
    };
    // The first failure (but a 404) cancels the rest.
    auto finished = std::make_shared<QList<Fetched>>();
    const CancellationHandle cancel = CancellationHandle::create();
    const auto fetch = [](Source reader, QString id, std::shared_ptr<QList<Fetched>> into,
                          CancellationHandle stop) -> QCoro::Task<void> {
        const QMap<QString, QString> query5{{QStringLiteral("format"), QStringLiteral("metadata")}};
        const auto reply = co_await reader.get<Metadata>(messagePrefix + segment(id), query5, stop);
        if (!reply) {
            if (Source::httpStatus(reply.error()) != 404) {
                // Recorded first: the cancelled reads end within cancel().
                into->append({std::nullopt, reply.error()});
                stop.cancel();
            }
            co_return;
        }
        const QSet<QString> labels = labelSet(reply->labelIds);
        const auto seconds = Source::internalSeconds(reply->internalDate);
        if (!labels.contains(inbox) || excluded(labels) || !seconds)
            co_return;
        into->append({Source::mail(*reply, ProactiveTime::fromUnixSeconds(*seconds), true), std::nullopt});
    };
    std::vector<QCoro::Task<void>> running;
    for (const QString &id : ids)
        running.push_back(fetch(source, id, finished, cancel));
    for (auto &task : running)
        co_await task;
    Mails mails;
    for (const Fetched &fetched : *finished) {
        if (fetched.failure)
            co_return failed<Mails>(*fetched.failure);
        mails.append(*fetched.mail);
    }
    std::stable_sort(mails.begin(), mails.end(), [](const auto &a, const auto &b) { return a.received > b.received; });
    co_return mails;
}

QCoro::Task<QSet<QString>> sentTo(ProactiveGoogleSource source, QStringList addresses)
{
    auto found = std::make_shared<QSet<QString>>();
    const auto ask = [](ProactiveGoogleSource reader, QString address, std::shared_ptr<QSet<QString>> into) -> QCoro::Task<void> {
        const QMap<QString, QString> query6{{QStringLiteral("q"), QStringLiteral("in:sent to:") + address},
                                            {QStringLiteral("maxResults"), QStringLiteral("1")}};
        const auto page = co_await reader.get<MessagePage>(messagesPath, query6);
        if (page && page->messages && !page->messages->isEmpty())
            into->insert(address);
    };
    std::vector<QCoro::Task<void>> running;
    for (const QString &address : addresses)
        if (address.contains(QLatin1Char('@')) && !address.contains(QLatin1Char(' ')))
            running.push_back(ask(source, address, found));
    for (auto &task : running)
        co_await task;
    co_return QSet<QString>(*found);
}

} // namespace

QCoro::Task<ProactiveGoogleSource::Result<ProactiveGoogleSource::ReplyScan>>
ProactiveGoogleSource::awaitingReplies(QDateTime now, QSet<QString> skipping) const
{
    return replies(*this, std::move(now), std::move(skipping));
}

QCoro::Task<ProactiveGoogleSource::Result<QList<ProactiveMail>>> ProactiveGoogleSource::recentInbox(int limit) const
{
    return inboxOf(*this, limit);
}

QCoro::Task<QSet<QString>> ProactiveGoogleSource::writtenTo(QStringList addresses) const
{
    return sentTo(*this, std::move(addresses));
}

// Bodies ---------------------------------------------------------------------

std::optional<QString> ProactiveGoogleSource::base64URL(const QString &text)
{
    QByteArray standard;
    standard.reserve(text.size() + 3);
    for (const QChar c : text) {
        if (c.unicode() > 127)
            return std::nullopt;
        const char ascii = char(c.unicode());
        standard.append(ascii == '-' ? '+' : ascii == '_' ? '/' : ascii);
    }
    while (standard.size() % 4 != 0)
        standard.append('=');
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    QByteArray bytes;
    bytes.reserve(standard.size() / 4 * 3);
    for (qsizetype i = 0; i < standard.size(); i += 4) {
        const bool last = i + 4 == standard.size();
        int quad[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = standard.at(i + k);
            if (c == '=') {
                // Padding only at the end of the last group, at most two.
                if (!last || k < 2)
                    return std::nullopt;
                ++padding;
                quad[k] = 0;
                continue;
            }
            if (padding > 0)
                return std::nullopt;
            quad[k] = value(c);
            if (quad[k] < 0)
                return std::nullopt;
        }
        const quint32 group = (quint32(quad[0]) << 18) | (quint32(quad[1]) << 12) | (quint32(quad[2]) << 6) | quint32(quad[3]);
        bytes.append(char((group >> 16) & 0xff));
        if (padding < 2)
            bytes.append(char((group >> 8) & 0xff));
        if (padding < 1)
            bytes.append(char(group & 0xff));
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

namespace {

// Whether a collected body may take more: it holds fewer than `limit`
// characters. Counting stops being needed while it has fewer code units.
bool takesMore(const QString &collected, qsizetype limit)
{
    return collected.size() < limit || Characters::count(collected) < limit;
}

void walk(const Part &part, int depth, ProactiveGoogleSource::MessageBody &body)
{
    if (depth > ProactiveGoogleSource::bodyDepth)
        return;
    if (part.body && part.body->data && part.mimeType) {
        if (const auto decoded = ProactiveGoogleSource::base64URL(*part.body->data)) {
            if (*part.mimeType == QLatin1String("text/html") && takesMore(body.html, ProactiveGoogleSource::htmlLimit))
                body.html += *decoded;
            else if (*part.mimeType == QLatin1String("text/plain") && takesMore(body.text, ProactiveGoogleSource::textLimit))
                body.text += *decoded;
        }
    }
    if (part.parts)
        for (const Part &child : *part.parts)
            walk(child, depth + 1, body);
}

QCoro::Task<ProactiveGoogleSource::Result<ProactiveGoogleSource::MessageBody>> bodyOf(ProactiveGoogleSource source, QString id)
{
    const QMap<QString, QString> query7{{QStringLiteral("format"), QStringLiteral("full")}};
    const auto message = co_await source.get<FullMessage>(messagePrefix + segment(id), query7);
    if (!message)
        co_return failed<ProactiveGoogleSource::MessageBody>(message.error());
    co_return ProactiveGoogleSource::bodies(*message);
}

} // namespace

ProactiveGoogleSource::MessageBody ProactiveGoogleSource::bodies(const FullMessage &message)
{
    MessageBody body;
    if (message.payload)
        walk(*message.payload, 0, body);
    return body;
}

QCoro::Task<ProactiveGoogleSource::Result<ProactiveGoogleSource::MessageBody>> ProactiveGoogleSource::messageBody(QString id) const
{
    return bodyOf(*this, std::move(id));
}

} // namespace Tessaline
