#include "Tessaline/Features/Updates/UpdateBundle.h"

#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Logging.h"

#include <QCoreApplication>
#include <QRegularExpression>

#ifndef TESSALINE_BUILD_NUMBER
#define TESSALINE_BUILD_NUMBER ""
#endif
#ifndef TESSALINE_UPDATE_FEED_URL
#define TESSALINE_UPDATE_FEED_URL ""
#endif
#ifndef TESSALINE_UPDATE_PUBLIC_KEY
#define TESSALINE_UPDATE_PUBLIC_KEY ""
#endif

TESSALINE_LOGGING_CATEGORY(lcUpdateBundle, "Updates")

namespace Tessaline {

UpdateBundle UpdateBundle::current()
{
    UpdateBundle bundle;
    if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty())
        bundle.shortVersion = version;
    if (const QString build = QStringLiteral(TESSALINE_BUILD_NUMBER); !build.isEmpty())
        bundle.build = build;
    bundle.feedURL = QStringLiteral(TESSALINE_UPDATE_FEED_URL);
    bundle.publicKey = QStringLiteral(TESSALINE_UPDATE_PUBLIC_KEY);
    return bundle;
}

std::optional<QUrl> UpdateBundle::feed() const
{
    if (feedURL.isEmpty())
        return std::nullopt;
    const QUrl url(feedURL, QUrl::StrictMode);
    if (!url.isValid() || !isSecureOrLoopback(url)) {
        TESSALINE_LOG_ERROR(lcUpdateBundle, "the update feed's address is neither https nor loopback: no update feed");
        return std::nullopt;
    }
    return url;
}

std::optional<QByteArray> UpdateBundle::key() const
{
    if (publicKey.isEmpty())
        return std::nullopt;
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]{43}=$"));
    const QByteArray decoded = QByteArray::fromBase64(publicKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!base64.match(publicKey).hasMatch() || decoded.size() != 32) {
        TESSALINE_LOG_ERROR(lcUpdateBundle, "the update feed's public key is not 44 Base64 characters: no update feed");
        return std::nullopt;
    }
    return decoded;
}

bool UpdateBundle::isConfigured() const
{
    if (feedURL.isEmpty())
        return false;
    const bool hasFeed = feed().has_value();
    const bool hasKey = key().has_value();
    if (hasFeed && !hasKey && publicKey.isEmpty())
        TESSALINE_LOG_ERROR(lcUpdateBundle, "the update feed has no public key: no update feed");
    return hasFeed && hasKey;
}

} // namespace Tessaline
