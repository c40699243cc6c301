#pragma once

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Calendar/ServiceFailure.h"
#include "Tessaline/Features/Integrations/OAuthSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace Tessaline {

// One way to send a prepared Google REST request and get the body of a
// successful answer; any failure (transport, status, a refusal on the way)
// comes back as a Failure. In this application every GoogleAPI is made by
// the backend's Google read proxy. `baseURL` is the Google API origin
// ("https" and the configured host) the clients address.
struct GoogleAPI
{
    // Why a request failed: an OAuth error (a renewal needed, not
    // connected, an HTTP status with its body) or any other failure's
    // sentence.
    struct Failure
    {
        std::variant<OAuthSession::AuthError, QString> reason;
        bool cancelled = false;

        [[nodiscard]] QString description() const;
        friend bool operator==(const Failure &, const Failure &) = default;
    };
    using Send = std::function<QCoro::Task<std::expected<QByteArray, Failure>>(HttpRequest request)>;

    Send send;
    QUrl baseURL;

    static constexpr Duration requestTimeout = std::chrono::seconds(60);

    // The base address with `path` and a query of every entry whose value
    // is present, in the order given (no "?" when none is); nothing when
    // the text is no address.
    [[nodiscard]] static std::optional<QUrl> url(const QString &text,
                                                 const QList<std::pair<QString, std::optional<QString>>> &query = {});
    // A "POST" of the object as JSON; the answer as an object (the empty
    // one when it is none).
    [[nodiscard]] QCoro::Task<std::expected<QJsonObject, Failure>> postJSON(QUrl url, QJsonObject body) const;
    // The sentence for the user.
    [[nodiscard]] static QString describe(const Failure &failure);
};

// The coming events of the primary Google calendar, and new events.
struct GoogleCalendarService
{
    GoogleAPI api;
    // The instant listings start at and the zone their days and times are
    // told in; the system's when empty.
    std::function<QDateTime()> now;
    std::function<QTimeZone()> currentTimeZone;

    // Up to 25 single occurrences of the next `days` days (clamped 1…30),
    // one page.
    [[nodiscard]] QCoro::Task<std::expected<QList<CalendarService::EventSummary>, ServiceFailure>>
    upcomingEventsDetailed(int days) const;
    // A new event; the sentence for the user, whatever happened.
    [[nodiscard]] QCoro::Task<QString> createEvent(QString title, QString startString, std::optional<QString> endString,
                                                   std::optional<QString> notes) const;

    // One listed event as a summary, for tests.
    [[nodiscard]] static CalendarService::EventSummary summarise(const QJsonObject &event, int index,
                                                                 const QTimeZone &zone);

private:
    [[nodiscard]] QDateTime currentInstant() const;
    [[nodiscard]] QTimeZone zone() const;
};

// One Gmail message with its headers and a plain-text body.
struct GmailService
{
    // A fetched message; every field empty when the message lacks it.
    struct Message
    {
        QString from;
        QString to;
        QString date;
        QString subject;
        // At most 20,000 characters.
        QString body;
        QString threadID;
        QString messageID;
        QString references;
        QString replyTo;
        friend bool operator==(const Message &, const Message &) = default;
    };

    // Where a reply to one message may go: one checked bare address, the
    // "Re:" subject and the threading headers. Refuses, with a sentence
    // that sends the user to Gmail, every message whose headers could make
    // a reply unsafe or ambiguous.
    struct ReplyTarget
    {
        QString to;
        QString subject;
        QString threadID;
        QString messageID;
        // The reference chain ending with messageID, single spaces between.
        QString references;

        [[nodiscard]] static std::expected<ReplyTarget, ServiceFailure>
        make(const Message &message, const std::optional<QString> &recipient = std::nullopt);
        friend bool operator==(const ReplyTarget &, const ReplyTarget &) = default;
    };

    static constexpr int bodyLength = 20000;

    GoogleAPI api;

    [[nodiscard]] QCoro::Task<std::expected<Message, ServiceFailure>> readMessage(QString id) const;
    // The message as the assistant reads it.
    [[nodiscard]] static QString describe(const Message &message);

    // The plain text of a MIME part, preferring text/plain; for tests.
    [[nodiscard]] static std::optional<QString> extractBody(const QJsonObject &part);
    // Base64url to UTF-8 text; nothing when either step fails.
    [[nodiscard]] static std::optional<QString> decode(const QString &base64url);
    // The message of a Gmail "full" answer; for tests and the fuzz target.
    [[nodiscard]] static Message message(const QByteArray &answer);
};

} // namespace Tessaline
