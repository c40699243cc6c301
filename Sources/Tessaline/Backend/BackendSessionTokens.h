#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace Tessaline {

// One signed-in backend session: the access token every backend call
// carries, the refresh token that buys a new pair, when the access token
// stops being usable, and the account's e-mail as the application knows it.
// Kept in the keychain (account "backend-session") as compact JSON.
struct BackendSessionTokens
{
    static inline const QString keychainAccount = QStringLiteral("backend-session");
    // The temporary Google sign-in of an interactive sign-in.
    static inline const QString googleLoginAccount = QStringLiteral("google-login");
    // A token with less than this left counts as expired.
    static constexpr std::chrono::seconds expiryMargin{60};

    QString accessToken;
    QString refreshToken;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> email;

    // True without an expiry, or from the expiry minus the margin on.
    [[nodiscard]] bool isExpired(const QDateTime &now) const;

    // "accessToken", "refreshToken", then "expiresAt" (seconds since
    // 2001-01-01 UTC) and "email" only when present.
    [[nodiscard]] QJsonObject toJson() const;
    // Both tokens required; "expiresAt" and "email" may be missing or null.
    [[nodiscard]] static std::optional<BackendSessionTokens> fromJson(const QJsonObject &object);

    // The issuer of the backend's session tokens, a secure address ending in
    // "/" that this build was configured with.
    [[nodiscard]] static QString acceptedIssuerPrefix();
    // Whether a stored access token was issued by the backend: its payload's
    // "iss" begins with the prefix. The signature is not verified and the
    // token's own expiry is not read.
    [[nodiscard]] static bool hasAcceptedIssuer(const QString &accessToken,
                                                const QString &prefix = acceptedIssuerPrefix());

    friend bool operator==(const BackendSessionTokens &, const BackendSessionTokens &) = default;
};

} // namespace Tessaline
