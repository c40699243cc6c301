#include "Tessaline/Backend/BackendSessionTokens.h"

#include "Tessaline/Features/Integrations/KeychainStore.h"

#include <QJsonDocument>
#include <QStringList>

#ifndef TESSALINE_SESSION_ISSUER_PREFIX
#define TESSALINE_SESSION_ISSUER_PREFIX "https://api.tessaline.app/"
#endif

namespace Tessaline {

bool BackendSessionTokens::isExpired(const QDateTime &now) const
{
    if (!expiresAt)
        return true;
    return now >= expiresAt->addSecs(-expiryMargin.count());
}

QJsonObject BackendSessionTokens::toJson() const
{
    QJsonObject object{{QStringLiteral("accessToken"), accessToken}, {QStringLiteral("refreshToken"), refreshToken}};
    if (expiresAt)
        object.insert(QStringLiteral("expiresAt"), KeychainStore::referenceSeconds(*expiresAt));
    if (email)
        object.insert(QStringLiteral("email"), *email);
    return object;
}

std::optional<BackendSessionTokens> BackendSessionTokens::fromJson(const QJsonObject &object)
{
    const QJsonValue access = object.value(QStringLiteral("accessToken"));
    const QJsonValue refresh = object.value(QStringLiteral("refreshToken"));
    if (!access.isString() || !refresh.isString())
        return std::nullopt;
    BackendSessionTokens tokens;
    tokens.accessToken = access.toString();
    tokens.refreshToken = refresh.toString();

    const QJsonValue expires = object.value(QStringLiteral("expiresAt"));
    if (expires.isDouble())
        tokens.expiresAt = KeychainStore::dateFromReferenceSeconds(expires.toDouble());
    else if (!expires.isUndefined() && !expires.isNull())
        return std::nullopt;

    const QJsonValue email = object.value(QStringLiteral("email"));
    if (email.isString())
        tokens.email = email.toString();
    else if (!email.isUndefined() && !email.isNull())
        return std::nullopt;
    return tokens;
}

QString BackendSessionTokens::acceptedIssuerPrefix()
{
    return QStringLiteral(TESSALINE_SESSION_ISSUER_PREFIX);
}

bool BackendSessionTokens::hasAcceptedIssuer(const QString &accessToken, const QString &prefix)
{
    const QStringList pieces = accessToken.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return false;
    QString payload = pieces.at(1);
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (payload.size() % 4 != 0)
        payload += QLatin1Char('=');
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue issuer = document.object().value(QStringLiteral("iss"));
    return issuer.isString() && issuer.toString().startsWith(prefix, Qt::CaseSensitive);
}

} // namespace Tessaline
