#pragma once

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/TransportError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <optional>
#include <variant>

// The support chat: the conversation the backend keeps for the signed-in
// account, loaded and added to with the account's bearer token. The
// conversation is passed on whole; the one member relied on is "messages",
// an array. Main thread; only the request waits.
namespace Tessaline::SupportClient {

// A refusal with the sentence the caller shows unchanged.
struct Failure
{
    QString message;
    friend bool operator==(const Failure &, const Failure &) = default;
};

// The account store's own errors (no session, a failed refresh) come
// through unchanged; everything after the token is a Failure.
using Error = std::variant<Failure, AuthStore::AuthError, TransportError>;
[[nodiscard]] QString describe(const Error &error);

inline constexpr qsizetype maximumCharacters = 4000;

inline const QString unreachableMessage =
    QStringLiteral("Couldn’t reach Tessaline. Check your connection and try again.");
inline const QString signInAgainMessage = QStringLiteral("Sign in again to chat with support.");
inline const QString unavailableMessage = QStringLiteral("Support chat isn’t available yet.");
inline const QString rateLimitedMessage = QStringLiteral("Please wait a moment, then try again.");
inline const QString failedMessage = QStringLiteral("Couldn’t reach support. Try again.");
inline const QString signInMessage = QStringLiteral("Sign in to chat with support.");

// A message the user wrote: the page's identifier and the trimmed text.
struct Outgoing
{
    QUuid id;
    QString text;
    // The identifier as sent and as the page gets it back: hyphenated, upper case.
    [[nodiscard]] QString idText() const { return id.toString(QUuid::WithoutBraces).toUpper(); }
    friend bool operator==(const Outgoing &, const Outgoing &) = default;
};

// How long each call may take, and the address the 404 sentence names.
struct Options
{
    Duration loadTimeout = std::chrono::seconds(20);
    Duration sendTimeout = std::chrono::seconds(30);
    // Empty: the sentence ends after "Support chat isn’t available yet.".
    QString supportAddress = builtSupportAddress();

    // The address this build was configured with (empty when none).
    [[nodiscard]] static QString builtSupportAddress();
};

// "id" a UUID text, "text" a text that, trimmed of white space and line
// breaks, holds 1 to 4,000 user-perceived characters; nothing otherwise.
[[nodiscard]] std::optional<Outgoing> outgoing(const QJsonObject &payload);

// The requests, without their token.
[[nodiscard]] HttpRequest loadRequest(const QUrl &base, bool markRead, const Options &options = {});
[[nodiscard]] HttpRequest sendRequest(const QUrl &base, const Outgoing &message, const Options &options = {});

// A reply read as a conversation: a 2xx answer whose body is a JSON object
// with a "messages" array.
[[nodiscard]] std::optional<QJsonObject> conversation(int status, const QByteArray &body);
// The sentence for a reply that is no conversation (status 0: not HTTP):
// the body's own short "error"."message" first, else by status.
[[nodiscard]] QString failureMessage(int status, const QByteArray &body, const QString &supportAddress);

[[nodiscard]] QCoro::Task<std::expected<QJsonObject, Error>> load(QPointer<AuthStore> auth, bool markRead,
                                                                   Options options = {});
[[nodiscard]] QCoro::Task<std::expected<QJsonObject, Error>> send(Outgoing message, QPointer<AuthStore> auth,
                                                                   Options options = {});
// Adds the bearer token to a prepared request and reads the answer as a
// conversation.
[[nodiscard]] QCoro::Task<std::expected<QJsonObject, Error>> perform(HttpRequest request, QPointer<AuthStore> auth,
                                                                      QString supportAddress);

} // namespace Tessaline::SupportClient
