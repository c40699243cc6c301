#include "TestTokens.h"

#include <QJsonDocument>
#include <QStringList>

namespace Tessaline::Testing::TestTokens {

namespace {
QString encode(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
} // namespace

QString make(const QJsonObject &claims)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("none")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
    return encode(QJsonDocument(header).toJson(QJsonDocument::Compact)) + QLatin1Char('.')
        + encode(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + QStringLiteral(".unsigned");
}

QJsonObject claims(const QString &token)
{
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return {};
    const QByteArray payload = QByteArray::fromBase64(pieces.at(1).toLatin1(), QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(payload).object();
}

} // namespace Tessaline::Testing::TestTokens
