#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace Tessaline {

// Google's OAuth 2.0 endpoints for installed applications. Production uses
// Google's documented hosts; tests put a local server in their place.
struct GoogleOAuthEndpoints
{
    QUrl authorization;
    QUrl token;
    QUrl revocation;

    [[nodiscard]] static GoogleOAuthEndpoints production();
    // The same paths under another base address (a loopback stand-in).
    [[nodiscard]] static GoogleOAuthEndpoints at(const QUrl &base);
};

// One OAuth provider and client: endpoints, client credentials, scopes,
// redirect path, extra authorization parameters, an optional fixed redirect
// port and the shape of the token response. The client identifier and secret
// always come from the caller; nothing here keeps one.
struct OAuthProviderConfig
{
    enum class TokenShape {
        // Scopes in "scope"; tokens at the top level of the response.
        standard,
        // Scopes in "user_scope"; "ok", the user's tokens in "authed_user",
        // the workspace in "team"/"name".
        slackUser,
    };

    // Also the keychain account of this provider's credentials.
    QString id;
    QString displayName;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    std::optional<QUrl> revocationEndpoint;
    QString clientID;
    std::optional<QString> clientSecret;
    QStringList scopes;
    QString redirectPath;
    // Appended after the standard authorization parameters.
    QList<std::pair<QString, QString>> extraAuthParams;
    std::optional<quint16> fixedRedirectPort;
    TokenShape tokenShape = TokenShape::standard;

    // The Google connection: calendar, mail, Drive, Docs and Sheets, with
    // offline access and the consent screen every time.
    [[nodiscard]] static OAuthProviderConfig google(QString clientID, std::optional<QString> clientSecret,
                                                    GoogleOAuthEndpoints endpoints = GoogleOAuthEndpoints::production());
    // The application's own sign-in: only identifies the user.
    [[nodiscard]] static OAuthProviderConfig googleSignIn(QString clientID, std::optional<QString> clientSecret,
                                                          GoogleOAuthEndpoints endpoints = GoogleOAuthEndpoints::production());
};

// RFC 7636 proof keys (method S256).
namespace PKCE {

struct Pair
{
    QString verifier;
    QString challenge;
};

// A fresh verifier (86 characters from 64 secure random bytes) and its
// challenge (43 characters).
[[nodiscard]] Pair generate();
// The S256 challenge of a verifier.
[[nodiscard]] QString challenge(const QString &verifier);

} // namespace PKCE

// Standard Base64 with "+" → "-", "/" → "_" and every "=" removed.
[[nodiscard]] QString base64URL(const QByteArray &bytes);
// Secure random bytes; nothing when the generator fails.
[[nodiscard]] std::optional<QByteArray> secureRandomBytes(int count);

} // namespace Tessaline
