#include "Tessaline/Features/Updates/UpdateFeed.h"

#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Logging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVersionNumber>

#include <sodium.h>

TESSALINE_LOGGING_CATEGORY(lcUpdateFeed, "Updates")

namespace Tessaline::UpdateFeed {

namespace {

using Error = UpdateFramework::Error;

QUrl signatureAddress(QUrl feed)
{
    feed.setPath(feed.path() + QStringLiteral(".sig"));
    return feed;
}

std::optional<QString> text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().trimmed().isEmpty())
        return std::nullopt;
    return value.toString().trimmed();
}

// Compares two version texts; none when either is not a version.
std::optional<int> compare(const QString &left, const QString &right)
{
    qsizetype leftEnd = 0;
    qsizetype rightEnd = 0;
    const QVersionNumber a = QVersionNumber::fromString(left, &leftEnd);
    const QVersionNumber b = QVersionNumber::fromString(right, &rightEnd);
    if (a.isNull() || b.isNull() || leftEnd != left.size() || rightEnd != right.size())
        return std::nullopt;
    return QVersionNumber::compare(a, b);
}

} // namespace

Error error(Error::Code code)
{
    switch (code) {
    case Error::noUpdateFound:
        return {code, QStringLiteral("You’re up to date.")};
    case Error::feedUnreadable:
        return {code, QStringLiteral("The update information couldn’t be read.")};
    case Error::feedUnreachable:
        return {code, QStringLiteral("The update server couldn’t be reached.")};
    case Error::signatureInvalid:
        return {code, QStringLiteral("The update information isn’t signed correctly.")};
    case Error::notConfigured:
        return {code, QStringLiteral("No update feed is configured.")};
    case Error::installationCancelled:
        return {code, QStringLiteral("The update was cancelled.")};
    }
    return {code, QString()};
}

bool isSignedBy(const QByteArray &document, const QByteArray &signature, const QByteArray &publicKey)
{
    if (sodium_init() < 0 || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    const QByteArray decoded =
        QByteArray::fromBase64(signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(decoded.constData()),
                                       reinterpret_cast<const unsigned char *>(document.constData()),
                                       static_cast<unsigned long long>(document.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
           == 0;
}

std::expected<UpdateFramework::Item, Error> parse(const QByteArray &document)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        return std::unexpected(error(Error::feedUnreadable));
    const QJsonObject object = json.object();
    const auto version = text(object, QStringLiteral("version"));
    const auto build = text(object, QStringLiteral("build"));
    const auto page = text(object, QStringLiteral("releasePage"));
    if (!version || !build || !page)
        return std::unexpected(error(Error::feedUnreadable));
    const QUrl releasePage(*page, QUrl::StrictMode);
    if (!releasePage.isValid() || releasePage.scheme() != QLatin1String("https") || releasePage.host().isEmpty())
        return std::unexpected(error(Error::feedUnreadable));
    return UpdateFramework::Item{*version, *build, releasePage, true};
}

QCoro::Task<std::expected<UpdateFramework::Item, Error>> fetch(HttpSession &http, QUrl feed, QByteArray publicKey)
{
    HttpRequest documentRequest;
    documentRequest.url = feed;
    documentRequest.timeout = requestTimeout;
    HttpRequest signatureRequest;
    signatureRequest.url = signatureAddress(feed);
    signatureRequest.timeout = requestTimeout;

    const auto document = co_await http.send(documentRequest);
    if (!document || !document->isSuccess()) {
        TESSALINE_LOG_ERROR(lcUpdateFeed, "the update feed could not be fetched");
        co_return std::unexpected(error(Error::feedUnreachable));
    }
    const auto signature = co_await http.send(signatureRequest);
    if (!signature || !signature->isSuccess()) {
        TESSALINE_LOG_ERROR(lcUpdateFeed, "the update feed's signature could not be fetched");
        co_return std::unexpected(error(Error::feedUnreachable));
    }
    if (!isSignedBy(document->body, signature->body, publicKey)) {
        TESSALINE_LOG_ERROR(lcUpdateFeed, "the update feed's signature does not match: the feed is ignored");
        co_return std::unexpected(error(Error::signatureInvalid));
    }
    co_return parse(document->body);
}

bool isNewer(const UpdateFramework::Item &item, const std::optional<QString> &runningVersion,
             const std::optional<QString> &runningBuild)
{
    if (runningBuild)
        if (const auto order = compare(item.build, *runningBuild))
            return *order > 0;
    if (runningVersion)
        if (const auto order = compare(item.displayVersion, *runningVersion))
            return *order > 0;
    // Without comparable numbers nothing says the release is newer.
    return false;
}

} // namespace Tessaline::UpdateFeed
