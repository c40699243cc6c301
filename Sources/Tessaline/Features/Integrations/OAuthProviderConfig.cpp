#include "Tessaline/Features/Integrations/OAuthProviderConfig.h"

#include <QCryptographicHash>
#include <QUuid>

#include <openssl/rand.h>

namespace Tessaline {

namespace {
const QString googleAPI = QStringLiteral("https://www.googleapis.com");
}

GoogleOAuthEndpoints GoogleOAuthEndpoints::production()
{
    return {QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
            QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
            QUrl(QStringLiteral("https://oauth2.googleapis.com/revoke"))};
}

GoogleOAuthEndpoints GoogleOAuthEndpoints::at(const QUrl &base)
{
    const auto path = [&base](const QString &tail) {
        QUrl url = base;
        QString prefix = url.path();
        while (prefix.endsWith(u'/'))
            prefix.chop(1);
        url.setPath(prefix + tail);
        return url;
    };
    return {path(QStringLiteral("/o/oauth2/v2/auth")), path(QStringLiteral("/token")), path(QStringLiteral("/revoke"))};
}

OAuthProviderConfig OAuthProviderConfig::google(QString clientID, std::optional<QString> clientSecret,
                                                GoogleOAuthEndpoints endpoints)
{
    OAuthProviderConfig config;
    config.id = QStringLiteral("google");
    config.displayName = QStringLiteral("Google");
    config.authorizationEndpoint = endpoints.authorization;
    config.tokenEndpoint = endpoints.token;
    config.revocationEndpoint = endpoints.revocation;
    config.clientID = std::move(clientID);
    config.clientSecret = std::move(clientSecret);
    config.scopes = {QStringLiteral("openid"),
                     googleAPI + QStringLiteral("/auth/userinfo.email"),
                     googleAPI + QStringLiteral("/auth/calendar.events"),
                     googleAPI + QStringLiteral("/auth/gmail.readonly"),
                     googleAPI + QStringLiteral("/auth/gmail.send"),
                     googleAPI + QStringLiteral("/auth/drive.readonly"),
                     googleAPI + QStringLiteral("/auth/documents"),
                     googleAPI + QStringLiteral("/auth/spreadsheets")};
    config.redirectPath = QStringLiteral("/oauth2/callback");
    config.extraAuthParams = {{QStringLiteral("access_type"), QStringLiteral("offline")},
                              {QStringLiteral("prompt"), QStringLiteral("consent")},
                              {QStringLiteral("include_granted_scopes"), QStringLiteral("true")}};
    config.tokenShape = TokenShape::standard;
    return config;
}

OAuthProviderConfig OAuthProviderConfig::googleSignIn(QString clientID, std::optional<QString> clientSecret,
                                                      GoogleOAuthEndpoints endpoints)
{
    OAuthProviderConfig config;
    config.id = QStringLiteral("google-login");
    config.displayName = QStringLiteral("Google");
    config.authorizationEndpoint = endpoints.authorization;
    config.tokenEndpoint = endpoints.token;
    config.clientID = std::move(clientID);
    config.clientSecret = std::move(clientSecret);
    config.scopes = {QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")};
    config.redirectPath = QStringLiteral("/oauth2/callback");
    config.extraAuthParams = {{QStringLiteral("prompt"), QStringLiteral("select_account")}};
    config.tokenShape = TokenShape::standard;
    return config;
}

QString base64URL(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        return std::nullopt;
    return bytes;
}

namespace PKCE {

QString challenge(const QString &verifier)
{
    return base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

Pair generate()
{
    QString verifier;
    if (const auto bytes = secureRandomBytes(64)) {
        verifier = base64URL(*bytes);
    } else {
        // Two UUIDs without hyphens: 64 characters, within RFC 7636's 43–128.
        for (int i = 0; i < 2; ++i)
            verifier += QUuid::createUuid().toString(QUuid::Id128).toUpper();
    }
    return {verifier, challenge(verifier)};
}

} // namespace PKCE

} // namespace Tessaline
