#include "Tessaline/Features/Integrations/GoogleAPI.h"

#include "Tessaline/Core/TextPattern.h"
#include "Tessaline/Features/Calendar/CalendarEventTiming.h"
#include "Tessaline/Features/Integrations/EmailText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include <algorithm>

namespace Tessaline {

namespace {

QString leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int seen = 0; seen < count; ++seen)
        if (finder.toNextBoundary() < 0)
            return text;
    return text.left(finder.position());
}

QJsonObject objectOf(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return document.isObject() ? document.object() : QJsonObject();
}

// Whether the whole text is one match of the pattern.
bool wholly(const TextPattern &pattern, const QString &text)
{
    const auto match = pattern.firstMatch(text);
    return match && match->range.location == 0 && match->range.length == text.size();
}

QDateTime farFuture()
{
    return QDateTime(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
}

QString utcText(const QDateTime &instant)
{
    return instant.toUTC().toString(Qt::ISODate);
}

} // namespace

QString GoogleAPI::Failure::description() const
{
    if (const auto *auth = std::get_if<OAuthSession::AuthError>(&reason))
        return auth->description();
    return std::get<QString>(reason);
}

std::optional<QUrl> GoogleAPI::url(const QString &text, const QList<std::pair<QString, std::optional<QString>>> &query)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    QUrlQuery items;
    bool added = false;
    for (const auto &[name, value] : query) {
        if (!value)
            continue;
        items.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(name)), QString::fromUtf8(QUrl::toPercentEncoding(*value)));
        added = true;
    }
    if (added)
        url.setQuery(items);
    return url;
}

QCoro::Task<std::expected<QJsonObject, GoogleAPI::Failure>> GoogleAPI::postJSON(QUrl url, QJsonObject body) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.emplaceBack("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = requestTimeout;
    if (!send)
        co_return std::unexpected(Failure{OAuthSession::AuthError{OAuthSession::AuthError::Kind::notConnected, {}, 0, {}}});
    const auto answer = co_await send(std::move(request));
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return objectOf(*answer);
}

QString GoogleAPI::describe(const Failure &failure)
{
    if (const auto *auth = std::get_if<OAuthSession::AuthError>(&failure.reason)) {
        if (auth->kind == OAuthSession::AuthError::Kind::reauthRequired)
            return QStringLiteral("The Google sign-in expired. Open Settings → Google and click Reconnect.");
        if (auth->kind == OAuthSession::AuthError::Kind::notConnected)
            return QStringLiteral("Google isn't connected. Open Settings → Google and click Connect.");
    }
    return QStringLiteral("Google request failed: ") + failure.description();
}

// The calendar.

QDateTime GoogleCalendarService::currentInstant() const
{
    return now ? now() : QDateTime::currentDateTimeUtc();
}

QTimeZone GoogleCalendarService::zone() const
{
    return currentTimeZone ? currentTimeZone() : QTimeZone::systemTimeZone();
}

QCoro::Task<std::expected<QList<CalendarService::EventSummary>, ServiceFailure>>
GoogleCalendarService::upcomingEventsDetailed(int days) const
{
    const int span = std::clamp(days, 1, 30);
    const QDateTime start = currentInstant();
    const QTimeZone local = zone();
    const auto address = GoogleAPI::url(api.baseURL.toString() + QStringLiteral("/calendar/v3/calendars/primary/events"),
                                        {{QStringLiteral("timeMin"), utcText(start)},
                                         {QStringLiteral("timeMax"), utcText(start.addSecs(qint64(span) * 86400))},
                                         {QStringLiteral("singleEvents"), QStringLiteral("true")},
                                         {QStringLiteral("orderBy"), QStringLiteral("startTime")},
                                         {QStringLiteral("maxResults"), QStringLiteral("25")}});
    if (!address || !api.send)
        co_return std::unexpected(ServiceFailure{QStringLiteral("Couldn't build the calendar request.")});
    HttpRequest request;
    request.url = *address;
    request.timeout = GoogleAPI::requestTimeout;
    const auto answer = co_await api.send(std::move(request));
    if (!answer)
        co_return std::unexpected(ServiceFailure{GoogleAPI::describe(answer.error())});
    const QJsonArray items = objectOf(*answer).value(QStringLiteral("items")).toArray();
    QList<CalendarService::EventSummary> events;
    int index = 0;
    for (const QJsonValue &item : items)
        events << summarise(item.toObject(), index++, local);
    co_return events;
}

CalendarService::EventSummary GoogleCalendarService::summarise(const QJsonObject &event, int index,
                                                               const QTimeZone &zone)
{
    CalendarService::EventSummary summary;
    const QJsonValue title = event.value(QStringLiteral("summary"));
    summary.title = title.isString() ? title.toString() : QStringLiteral("(no title)");
    const QJsonValue id = event.value(QStringLiteral("id"));
    summary.id = id.isString() ? id.toString() : QStringLiteral("google-") + QString::number(index);
    summary.calendar = QStringLiteral("Google");
    const CalendarEventTiming::Formatter dayFormat(QStringLiteral("EEE d MMM"), zone, nullptr);
    const CalendarEventTiming::Formatter timeFormat(QStringLiteral("HH:mm"), zone, nullptr);
    const QJsonObject start = event.value(QStringLiteral("start")).toObject();
    const QJsonObject end = event.value(QStringLiteral("end")).toObject();

    const QJsonValue startTime = start.value(QStringLiteral("dateTime"));
    const auto begins = startTime.isString() ? CalendarEventTiming::parse(startTime.toString(), zone, true) : std::nullopt;
    if (begins) {
        summary.start = *begins;
        summary.day = dayFormat.format(*begins);
        const QJsonValue endTime = end.value(QStringLiteral("dateTime"));
        const auto ends = endTime.isString() ? CalendarEventTiming::parse(endTime.toString(), zone, true) : std::nullopt;
        summary.time = ends ? timeFormat.format(*begins) + QChar(0x2013) + timeFormat.format(*ends)
                            : timeFormat.format(*begins);
        return summary;
    }
    const QJsonValue startDate = start.value(QStringLiteral("date"));
    if (startDate.isString()) {
        const auto day = CalendarEventTiming::parse(startDate.toString(), zone, true);
        summary.start = day ? *day : farFuture();
        summary.day = day ? dayFormat.format(*day) : startDate.toString();
        summary.time = QStringLiteral("All day");
        return summary;
    }
    summary.start = farFuture();
    return summary;
}

QCoro::Task<QString> GoogleCalendarService::createEvent(QString title, QString startString,
                                                        std::optional<QString> endString,
                                                        std::optional<QString> notes) const
{
    const QTimeZone local = zone();
    const auto timing = CalendarEventTiming::make(startString, endString, local);
    if (!timing)
        co_return CalendarEventTiming::description(timing.error());
    const QString zoneID = QString::fromUtf8(local.id());
    QJsonObject body{
        {QStringLiteral("summary"), title},
        {QStringLiteral("start"),
         QJsonObject{{QStringLiteral("dateTime"), utcText(timing->start)}, {QStringLiteral("timeZone"), zoneID}}},
        {QStringLiteral("end"),
         QJsonObject{{QStringLiteral("dateTime"), utcText(timing->end)}, {QStringLiteral("timeZone"), zoneID}}},
    };
    if (notes && !notes->isEmpty())
        body.insert(QStringLiteral("description"), *notes);
    const auto address = GoogleAPI::url(api.baseURL.toString() + QStringLiteral("/calendar/v3/calendars/primary/events"));
    if (!address)
        co_return QStringLiteral("Couldn't build the calendar request.");
    const auto answer = co_await api.postJSON(*address, body);
    if (!answer)
        co_return GoogleAPI::describe(answer.error());
    if (!answer->contains(QStringLiteral("id")))
        co_return QStringLiteral("The event wasn't created.");
    const QString when = QLocale().toString(timing->start.toTimeZone(local), QStringLiteral("d MMM yyyy, HH:mm"));
    co_return QStringLiteral("Created \"") + title + QStringLiteral("\" on ") + when + QStringLiteral(" in Google Calendar.");
}

// Mail.

std::optional<QString> GmailService::decode(const QString &base64url)
{
    QByteArray bytes = base64url.toLatin1();
    if (QString::fromLatin1(bytes) != base64url)
        return std::nullopt;
    bytes.replace('-', '+').replace('_', '/');
    while (bytes.size() % 4 != 0)
        bytes.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> GmailService::extractBody(const QJsonObject &part)
{
    const QString type = part.value(QStringLiteral("mimeType")).toString();
    const QJsonObject body = part.value(QStringLiteral("body")).toObject();
    const QJsonValue data = body.value(QStringLiteral("data"));
    auto decoded = [](const QJsonValue &value) -> std::optional<QString> {
        const auto text = decode(value.toString());
        if (!text)
            return std::nullopt;
        return EmailText::plain(*text);
    };
    if (type == QLatin1String("text/plain") && data.isString())
        return decoded(data);
    const QJsonValue parts = part.value(QStringLiteral("parts"));
    if (parts.isArray()) {
        QList<QJsonObject> children;
        for (const QJsonValue &child : parts.toArray())
            if (child.isObject())
                children << child.toObject();
        for (const QJsonObject &child : std::as_const(children)) {
            const QJsonValue childData = child.value(QStringLiteral("body")).toObject().value(QStringLiteral("data"));
            if (child.value(QStringLiteral("mimeType")).toString() == QLatin1String("text/plain") && childData.isString())
                return decoded(childData);
        }
        for (const QJsonObject &child : std::as_const(children))
            if (auto text = extractBody(child))
                return text;
    }
    if (type == QLatin1String("text/html") && data.isString())
        if (const auto text = decode(data.toString()))
            return EmailText::plain(*text);
    const QJsonValue size = body.value(QStringLiteral("size"));
    if (size.isDouble() && size.toDouble() > 0 && size.toDouble() == std::floor(size.toDouble()))
        return data.isUndefined() ? std::optional<QString>(QStringLiteral("(this message's content is an attachment)"))
                                  : std::nullopt;
    return std::nullopt;
}

GmailService::Message GmailService::message(const QByteArray &answer)
{
    const QJsonObject root = objectOf(answer);
    const QJsonObject payload = root.value(QStringLiteral("payload")).toObject();
    const QJsonArray headers = payload.value(QStringLiteral("headers")).toArray();
    auto header = [&headers](const QString &name) {
        for (const QJsonValue &entry : headers) {
            const QJsonObject object = entry.toObject();
            const QJsonValue key = object.value(QStringLiteral("name"));
            if (key.isString() && key.toString().compare(name, Qt::CaseInsensitive) == 0) {
                const QJsonValue value = object.value(QStringLiteral("value"));
                return value.isString() ? value.toString() : QString();
            }
        }
        return QString();
    };
    QString body;
    if (const auto extracted = extractBody(payload))
        body = *extracted;
    else if (const QJsonValue snippet = root.value(QStringLiteral("snippet")); snippet.isString())
        body = snippet.toString();
    Message message;
    message.from = header(QStringLiteral("From"));
    message.to = header(QStringLiteral("To"));
    message.date = header(QStringLiteral("Date"));
    message.subject = header(QStringLiteral("Subject"));
    message.body = leadingCharacters(body, bodyLength);
    const QJsonValue thread = root.value(QStringLiteral("threadId"));
    message.threadID = thread.isString() ? thread.toString() : QString();
    message.messageID = header(QStringLiteral("Message-ID"));
    message.references = header(QStringLiteral("References"));
    message.replyTo = header(QStringLiteral("Reply-To"));
    return message;
}

QCoro::Task<std::expected<GmailService::Message, ServiceFailure>> GmailService::readMessage(QString id) const
{
    const auto address = GoogleAPI::url(api.baseURL.toString() + QStringLiteral("/gmail/v1/users/me/messages/")
                                            + QString::fromLatin1(QUrl::toPercentEncoding(id)),
                                        {{QStringLiteral("format"), QStringLiteral("full")}});
    if (!address || !api.send)
        co_return std::unexpected(ServiceFailure{QStringLiteral("Couldn't build the mail request.")});
    HttpRequest request;
    request.url = *address;
    request.timeout = GoogleAPI::requestTimeout;
    const auto answer = co_await api.send(std::move(request));
    if (!answer)
        co_return std::unexpected(ServiceFailure{GoogleAPI::describe(answer.error())});
    co_return message(*answer);
}

QString GmailService::describe(const Message &message)
{
    return QStringLiteral("From: ") + message.from + QStringLiteral("\nTo: ") + message.to + QStringLiteral("\nDate: ")
        + message.date + QStringLiteral("\nSubject: ") + message.subject + QStringLiteral("\n\n") + message.body;
}

std::expected<GmailService::ReplyTarget, ServiceFailure> GmailService::ReplyTarget::make(const Message &message,
                                                                                         const std::optional<QString> &recipient)
{
    static const TextPattern oneID(QStringLiteral("<[^<>\\s]+@[^<>\\s]+>"));
    static const TextPattern address(QStringLiteral("[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    auto breaksLine = [](const QString &text) {
        return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    };
    const QString candidate = recipient ? *recipient : (!message.replyTo.isEmpty() ? message.replyTo : message.from);
    if (breaksLine(candidate) || breaksLine(message.subject) || message.threadID.isEmpty()
        || !wholly(oneID, message.messageID))
        return std::unexpected(ServiceFailure{QStringLiteral("This email is missing safe reply headers. Open it in Gmail to reply.")});

    QString to;
    const qsizetype open = candidate.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = candidate.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close >= 0 && open < close) {
        to = candidate.mid(open + 1, close - open - 1);
        if (!candidate.mid(close + 1).trimmed().isEmpty() || candidate.left(open).contains(QLatin1Char('>')))
            return std::unexpected(
                ServiceFailure{QStringLiteral("This email has multiple reply recipients. Open it in Gmail to reply.")});
    } else {
        to = candidate.trimmed();
    }
    if (!wholly(address, to))
        return std::unexpected(ServiceFailure{QStringLiteral("This email has no valid reply address. Open it in Gmail to reply.")});

    ReplyTarget target;
    target.to = to;
    target.subject = message.subject.toLower().startsWith(QLatin1String("re:")) ? message.subject
                                                                                : QStringLiteral("Re: ") + message.subject;
    target.threadID = message.threadID;
    target.messageID = message.messageID;
    QStringList chain;
    for (const TextMatch &match : oneID.matches(message.references)) {
        const QString id = message.references.mid(match.range.location, match.range.length);
        if (id != message.messageID)
            chain << id;
    }
    chain << message.messageID;
    if (chain.size() > 50)
        chain = chain.mid(chain.size() - 50);
    target.references = chain.join(QLatin1Char(' '));
    return target;
}

} // namespace Tessaline
