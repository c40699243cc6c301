#include "Tessaline/Features/Proactive/Model/GoogleReplyModels.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace Tessaline::GoogleReplies {

void Decoder::fail(const QString &where)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("The reply does not fit at \"%1\".").arg(where);
}

QJsonObject Decoder::object(const QJsonValue &value, const QString &where)
{
    if (!value.isObject()) {
        fail(where);
        return {};
    }
    return value.toObject();
}

QString Decoder::text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        fail(key);
        return {};
    }
    return value.toString();
}

std::optional<QString> Decoder::optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        fail(key);
        return std::nullopt;
    }
    return value.toString();
}

std::optional<bool> Decoder::optionalFlag(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool()) {
        fail(key);
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<QStringList> Decoder::optionalTexts(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray()) {
        fail(key);
        return std::nullopt;
    }
    QStringList texts;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString()) {
            fail(key);
            return std::nullopt;
        }
        texts.append(item.toString());
    }
    return texts;
}

QStringList Decoder::texts(const QJsonObject &object, const QString &key)
{
    if (!object.contains(key) || object.value(key).isNull()) {
        fail(key);
        return {};
    }
    return optionalTexts(object, key).value_or(QStringList());
}

QJsonValue parse(const QByteArray &bytes, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("The reply is not JSON (%1).").arg(parseError.errorString());
        return {};
    }
    if (!document.isObject()) {
        error = QStringLiteral("The reply is not a JSON object.");
        return {};
    }
    return document.object();
}

#define FIELD(name) QStringLiteral(#name)

Profile Profile::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("profile"));
    return {d.text(o, FIELD(emailAddress)), d.text(o, FIELD(historyId))};
}

Ref Ref::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("message"));
    return {d.text(o, FIELD(id))};
}

Change Change::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("messagesAdded"));
    if (!o.contains(FIELD(message)))
        d.fail(FIELD(message));
    return {Ref::decode(d, o.value(FIELD(message)))};
}

LabelChange LabelChange::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("labelsAdded"));
    Ref message = Ref::decode(d, o.value(FIELD(message)));
    return {std::move(message), d.texts(o, FIELD(labelIds))};
}

History History::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("history"));
    History history;
    history.messagesAdded = d.optionalList<Change>(o, FIELD(messagesAdded));
    history.labelsAdded = d.optionalList<LabelChange>(o, FIELD(labelsAdded));
    return history;
}

HistoryPage HistoryPage::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("history page"));
    HistoryPage page;
    page.history = d.optionalList<History>(o, FIELD(history));
    page.nextPageToken = d.optionalText(o, FIELD(nextPageToken));
    page.historyId = d.text(o, FIELD(historyId));
    return page;
}

MessagePage MessagePage::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("message page"));
    MessagePage page;
    page.messages = d.optionalList<Ref>(o, FIELD(messages));
    page.nextPageToken = d.optionalText(o, FIELD(nextPageToken));
    return page;
}

Header Header::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("headers"));
    QString name = d.text(o, FIELD(name));
    return {std::move(name), d.text(o, FIELD(value))};
}

Payload Payload::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("payload"));
    return {d.optionalList<Header>(o, FIELD(headers))};
}

QString Payload::header(const std::optional<Payload> &payload, const QString &key)
{
    if (!payload || !payload->headers)
        return {};
    for (const Header &header : *payload->headers)
        if (header.name.toLower() == key)
            return header.value;
    return {};
}

Metadata Metadata::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("message"));
    Metadata metadata;
    metadata.id = d.text(o, FIELD(id));
    metadata.threadId = d.text(o, FIELD(threadId));
    metadata.internalDate = d.text(o, FIELD(internalDate));
    metadata.labelIds = d.optionalTexts(o, FIELD(labelIds));
    metadata.payload = d.optionalRecord<Payload>(o, FIELD(payload));
    metadata.snippet = d.optionalText(o, FIELD(snippet));
    return metadata;
}

SentRef SentRef::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("messages"));
    QString id = d.text(o, FIELD(id));
    return {std::move(id), d.text(o, FIELD(threadId))};
}

SentPage SentPage::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("sent page"));
    return {d.optionalList<SentRef>(o, FIELD(messages))};
}

ThreadMessage ThreadMessage::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("messages"));
    ThreadMessage message;
    message.id = d.optionalText(o, FIELD(id));
    message.internalDate = d.optionalText(o, FIELD(internalDate));
    message.labelIds = d.optionalTexts(o, FIELD(labelIds));
    message.payload = d.optionalRecord<Payload>(o, FIELD(payload));
    return message;
}

Thread Thread::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("thread"));
    return {d.optionalList<ThreadMessage>(o, FIELD(messages))};
}

BodyData BodyData::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("body"));
    return {d.optionalText(o, FIELD(data))};
}

Part Part::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("part"));
    Part part;
    part.mimeType = d.optionalText(o, FIELD(mimeType));
    part.body = d.optionalRecord<BodyData>(o, FIELD(body));
    part.parts = d.optionalList<Part>(o, FIELD(parts));
    return part;
}

FullMessage FullMessage::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("message"));
    return {d.optionalRecord<Part>(o, FIELD(payload))};
}

CalendarEntry CalendarEntry::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("items"));
    CalendarEntry entry;
    entry.id = d.text(o, FIELD(id));
    entry.selected = d.optionalFlag(o, FIELD(selected));
    entry.primary = d.optionalFlag(o, FIELD(primary));
    entry.deleted = d.optionalFlag(o, FIELD(deleted));
    return entry;
}

CalendarPage CalendarPage::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("calendar page"));
    CalendarPage page;
    page.items = d.optionalList<CalendarEntry>(o, FIELD(items));
    page.nextPageToken = d.optionalText(o, FIELD(nextPageToken));
    return page;
}

EventTime EventTime::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("start"));
    EventTime time;
    time.dateTime = d.optionalText(o, FIELD(dateTime));
    time.date = d.optionalText(o, FIELD(date));
    return time;
}

Attendee Attendee::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("attendees"));
    Attendee attendee;
    attendee.email = d.optionalText(o, FIELD(email));
    attendee.displayName = d.optionalText(o, FIELD(displayName));
    attendee.isSelf = d.optionalFlag(o, QStringLiteral("self"));
    attendee.resource = d.optionalFlag(o, FIELD(resource));
    attendee.responseStatus = d.optionalText(o, FIELD(responseStatus));
    return attendee;
}

EntryPoint EntryPoint::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("entryPoints"));
    EntryPoint entry;
    entry.entryPointType = d.optionalText(o, FIELD(entryPointType));
    entry.uri = d.optionalText(o, FIELD(uri));
    return entry;
}

Conference Conference::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("conferenceData"));
    return {d.optionalList<EntryPoint>(o, FIELD(entryPoints))};
}

Event Event::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("items"));
    Event event;
    event.id = d.text(o, FIELD(id));
    event.status = d.optionalText(o, FIELD(status));
    event.summary = d.optionalText(o, FIELD(summary));
    event.description = d.optionalText(o, FIELD(description));
    event.start = d.optionalRecord<EventTime>(o, FIELD(start));
    event.end = d.optionalRecord<EventTime>(o, FIELD(end));
    event.attendees = d.optionalList<Attendee>(o, FIELD(attendees));
    event.iCalUID = d.optionalText(o, FIELD(iCalUID));
    event.hangoutLink = d.optionalText(o, FIELD(hangoutLink));
    event.location = d.optionalText(o, FIELD(location));
    event.conferenceData = d.optionalRecord<Conference>(o, FIELD(conferenceData));
    event.htmlLink = d.optionalText(o, FIELD(htmlLink));
    event.organizer = d.optionalRecord<Attendee>(o, FIELD(organizer));
    return event;
}

EventPage EventPage::decode(Decoder &d, const QJsonValue &value)
{
    const QJsonObject o = d.object(value, QStringLiteral("event page"));
    EventPage page;
    page.items = d.optionalList<Event>(o, FIELD(items));
    page.nextPageToken = d.optionalText(o, FIELD(nextPageToken));
    return page;
}

#undef FIELD

} // namespace Tessaline::GoogleReplies
