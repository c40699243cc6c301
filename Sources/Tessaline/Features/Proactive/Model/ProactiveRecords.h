#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace Tessaline {

// A sent mail whose thread got no answer: the user's own message is still
// the newest of its thread.
struct AwaitingReply
{
    QString threadID;
    // The thread's latest message.
    QString messageID;
    QString recipientName;
    // Lower case.
    QString recipientAddress;
    QString subject;
    QDateTime sentAt;
    friend bool operator==(const AwaitingReply &, const AwaitingReply &) = default;
};

// A flight found in mail.
struct ProactiveFlight
{
    QString messageID;
    QString threadID;
    QString number;
    QString from;
    QString to;
    QDateTime departure;
    std::optional<QString> terminal;
    std::optional<QUrl> checkInURL;

    // "ZZ 117 · AAA → BBB", or the number alone when an airport is missing.
    [[nodiscard]] QString route() const;
    // The number without spaces, "@" and the departure in whole seconds
    // since 1970 (truncated towards zero): the flight across mails and cards.
    [[nodiscard]] QString key() const;

    // The stored form: every field by its name, the departure as seconds
    // since 2001-01-01 UTC, the link as its text; "terminal" and
    // "checkInURL" only when present. Reading needs the first six keys.
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static std::optional<ProactiveFlight> fromJson(const QJsonObject &object);

    friend bool operator==(const ProactiveFlight &, const ProactiveFlight &) = default;
};

namespace EmailDates {

// A date found in a mail.
struct Found
{
    QString title;
    QDateTime start;
    bool allDay = false;
    friend bool operator==(const Found &, const Found &) = default;
};

} // namespace EmailDates

// Meeting join links in event texts.
namespace JoinLink {

// Every "https://" link written in the text, in order, without the ".", ","
// and ";" around it; one that is no address is left out.
[[nodiscard]] QList<QUrl> links(const QString &text);
// An https link without a user name on an accepted meeting service's host
// (or a subdomain of it), with the path that service's row asks for.
[[nodiscard]] bool allowed(const QUrl &url);
// The first allowed link of the present texts, in their order.
[[nodiscard]] std::optional<QUrl> extract(const QList<std::optional<QString>> &texts);

} // namespace JoinLink

// The recipients of a mail address header.
namespace ReplyWatch {

struct Recipient
{
    QString name;
    // Lower case; not validated.
    QString address;
    friend bool operator==(const Recipient &, const Recipient &) = default;
};

// The pieces between commas: "Name <address>" or a bare address with "@";
// anything else gives nothing (so a name holding a comma splits).
[[nodiscard]] QList<Recipient> recipients(const QString &header);

} // namespace ReplyWatch

// Links that open an event where it lives.
namespace ProactiveLinks {

// "ical://ekevent/<identifier>?method=show&options=more", the identifier
// percent-encoded except letters, marks, numbers, "-" and ":"; nothing for
// an empty identifier.
[[nodiscard]] std::optional<QUrl> macCalendar(const QString &identifier);
// The link itself when it is https on one of Google's calendar web hosts.
[[nodiscard]] std::optional<QUrl> googleCalendar(const QUrl &link);

// The text with every character other than those `keep` accepts written as
// percent-escaped UTF-8 bytes.
[[nodiscard]] QString percentEncoded(const QString &text, bool (*keep)(char32_t));

} // namespace ProactiveLinks

} // namespace Tessaline
