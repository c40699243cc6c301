#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

// The Gmail and Google Calendar replies the proactive Google source reads,
// decoded strictly: a required key missing, null or of another JSON type
// fails the whole reply, an optional one may be missing or null (and fails
// the reply when present with another type), unknown keys are ignored and
// texts stay exactly as sent.
namespace Tessaline::GoogleReplies {

// The first failure of a decode, as the path of the key that failed.
class Decoder
{
public:
    [[nodiscard]] bool failed() const { return !m_error.isEmpty(); }
    [[nodiscard]] const QString &error() const { return m_error; }
    void fail(const QString &where);

    [[nodiscard]] QJsonObject object(const QJsonValue &value, const QString &where);
    [[nodiscard]] QString text(const QJsonObject &object, const QString &key);
    [[nodiscard]] std::optional<QString> optionalText(const QJsonObject &object, const QString &key);
    [[nodiscard]] std::optional<bool> optionalFlag(const QJsonObject &object, const QString &key);
    [[nodiscard]] QStringList texts(const QJsonObject &object, const QString &key);
    [[nodiscard]] std::optional<QStringList> optionalTexts(const QJsonObject &object, const QString &key);
    // A list of records, each read by T::decode.
    template<typename T>
    [[nodiscard]] std::optional<QList<T>> optionalList(const QJsonObject &object, const QString &key)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isArray()) {
            fail(key);
            return std::nullopt;
        }
        QList<T> items;
        for (const QJsonValue &item : value.toArray()) {
            items.append(T::decode(*this, item));
            if (failed())
                return std::nullopt;
        }
        return items;
    }
    template<typename T>
    [[nodiscard]] std::optional<T> optionalRecord(const QJsonObject &object, const QString &key)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        T record = T::decode(*this, value);
        return failed() ? std::nullopt : std::optional<T>(std::move(record));
    }

private:
    QString m_error;
};

// Gmail.
struct Profile
{
    QString emailAddress;
    QString historyId;
    static Profile decode(Decoder &d, const QJsonValue &value);
};

struct Ref
{
    QString id;
    static Ref decode(Decoder &d, const QJsonValue &value);
};

struct Change
{
    Ref message;
    static Change decode(Decoder &d, const QJsonValue &value);
};

struct LabelChange
{
    Ref message;
    QStringList labelIds;
    static LabelChange decode(Decoder &d, const QJsonValue &value);
};

struct History
{
    std::optional<QList<Change>> messagesAdded;
    std::optional<QList<LabelChange>> labelsAdded;
    static History decode(Decoder &d, const QJsonValue &value);
};

struct HistoryPage
{
    std::optional<QList<History>> history;
    std::optional<QString> nextPageToken;
    QString historyId;
    static HistoryPage decode(Decoder &d, const QJsonValue &value);
};

struct MessagePage
{
    std::optional<QList<Ref>> messages;
    std::optional<QString> nextPageToken;
    static MessagePage decode(Decoder &d, const QJsonValue &value);
};

struct Header
{
    QString name;
    QString value;
    static Header decode(Decoder &d, const QJsonValue &value);
};

struct Payload
{
    std::optional<QList<Header>> headers;
    static Payload decode(Decoder &d, const QJsonValue &value);
    // The value of the first header whose lower-cased name is `key`; empty
    // when none is.
    [[nodiscard]] static QString header(const std::optional<Payload> &payload, const QString &key);
};

struct Metadata
{
    QString id;
    QString threadId;
    QString internalDate;
    std::optional<QStringList> labelIds;
    std::optional<Payload> payload;
    std::optional<QString> snippet;
    static Metadata decode(Decoder &d, const QJsonValue &value);
};

struct SentRef
{
    QString id;
    QString threadId;
    static SentRef decode(Decoder &d, const QJsonValue &value);
};

struct SentPage
{
    std::optional<QList<SentRef>> messages;
    static SentPage decode(Decoder &d, const QJsonValue &value);
};

struct ThreadMessage
{
    std::optional<QString> id;
    std::optional<QString> internalDate;
    std::optional<QStringList> labelIds;
    std::optional<Payload> payload;
    static ThreadMessage decode(Decoder &d, const QJsonValue &value);
};

struct Thread
{
    std::optional<QList<ThreadMessage>> messages;
    static Thread decode(Decoder &d, const QJsonValue &value);
};

struct BodyData
{
    std::optional<QString> data;
    static BodyData decode(Decoder &d, const QJsonValue &value);
};

struct Part
{
    std::optional<QString> mimeType;
    std::optional<BodyData> body;
    std::optional<QList<Part>> parts;
    static Part decode(Decoder &d, const QJsonValue &value);
};

struct FullMessage
{
    std::optional<Part> payload;
    static FullMessage decode(Decoder &d, const QJsonValue &value);
};

// Google Calendar.
struct CalendarEntry
{
    QString id;
    std::optional<bool> selected;
    std::optional<bool> primary;
    std::optional<bool> deleted;
    static CalendarEntry decode(Decoder &d, const QJsonValue &value);
};

struct CalendarPage
{
    std::optional<QList<CalendarEntry>> items;
    std::optional<QString> nextPageToken;
    static CalendarPage decode(Decoder &d, const QJsonValue &value);
};

struct EventTime
{
    std::optional<QString> dateTime;
    std::optional<QString> date;
    static EventTime decode(Decoder &d, const QJsonValue &value);
};

struct Attendee
{
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<bool> isSelf;
    std::optional<bool> resource;
    std::optional<QString> responseStatus;
    static Attendee decode(Decoder &d, const QJsonValue &value);
};

struct EntryPoint
{
    std::optional<QString> entryPointType;
    std::optional<QString> uri;
    static EntryPoint decode(Decoder &d, const QJsonValue &value);
};

struct Conference
{
    std::optional<QList<EntryPoint>> entryPoints;
    static Conference decode(Decoder &d, const QJsonValue &value);
};

struct Event
{
    QString id;
    std::optional<QString> status;
    std::optional<QString> summary;
    std::optional<QString> description;
    std::optional<EventTime> start;
    std::optional<EventTime> end;
    std::optional<QList<Attendee>> attendees;
    std::optional<QString> iCalUID;
    std::optional<QString> hangoutLink;
    std::optional<QString> location;
    std::optional<Conference> conferenceData;
    std::optional<QString> htmlLink;
    std::optional<Attendee> organizer;
    static Event decode(Decoder &d, const QJsonValue &value);
};

struct EventPage
{
    std::optional<QList<Event>> items;
    std::optional<QString> nextPageToken;
    static EventPage decode(Decoder &d, const QJsonValue &value);
};

// One reply's bytes as a model: JSON whose top is an object that fits T.
template<typename T>
[[nodiscard]] std::expected<T, QString> decode(const QByteArray &bytes);

[[nodiscard]] QJsonValue parse(const QByteArray &bytes, QString &error);

template<typename T>
std::expected<T, QString> decode(const QByteArray &bytes)
{
    QString error;
    const QJsonValue value = parse(bytes, error);
    if (!error.isEmpty())
        return std::unexpected(error);
    Decoder decoder;
    T model = T::decode(decoder, value);
    if (decoder.failed())
        return std::unexpected(decoder.error());
    return model;
}

} // namespace Tessaline::GoogleReplies
