#include "Tessaline/Turn/AppConfig.h"

#include <QHostAddress>

#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"

#ifndef TESSALINE_DEFAULT_BACKEND_URL
#define TESSALINE_DEFAULT_BACKEND_URL "https://api.tessaline.app"
#endif

#ifndef TESSALINE_DEFAULT_GOOGLE_API_HOST
#define TESSALINE_DEFAULT_GOOGLE_API_HOST "www.googleapis.com"
#endif
#ifndef TESSALINE_DEFAULT_CONNECT_HOST
#define TESSALINE_DEFAULT_CONNECT_HOST "connect.composio.dev"
#endif

namespace Tessaline {

AppConfig::AppConfig(const Preferences &defaults, Environment environment)
    : m_defaults(defaults), m_environment(std::move(environment))
{
}

QUrl AppConfig::builtInBackendBaseURL()
{
    return QUrl(QStringLiteral(TESSALINE_DEFAULT_BACKEND_URL), QUrl::StrictMode);
}

bool AppConfig::isUsableBaseURL(const QUrl &url)
{
    return isSecureOrLoopback(url);
}

QUrl AppConfig::backendBaseURL() const
{
    if (const auto stored = m_defaults.stringValue(backendBaseURLKey)) {
        const QString trimmed = stored->trimmed();
        if (!trimmed.isEmpty()) {
            const QUrl url(trimmed, QUrl::StrictMode);
            if (isUsableBaseURL(url))
                return url;
        }
    }
    return builtInBackendBaseURL();
}

std::optional<QUrl> AppConfig::googleOAuthBaseURL() const
{
    const std::optional<QString> stored = m_defaults.stringValue(googleOAuthBaseURLKey);
    if (!stored)
        return std::nullopt;
    const QUrl url(stored->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty()
        || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString host = url.host();
    if (host != u"localhost" && !QHostAddress(host).isLoopback())
        return std::nullopt;
    return url;
}

std::optional<QString> AppConfig::googleClientID() const
{
    return lookup(googleClientIDVariable, googleClientIDKey);
}

std::optional<QString> AppConfig::googleClientSecret() const
{
    return lookup(googleClientSecretVariable, googleClientSecretKey);
}

std::optional<QString> AppConfig::lookup(const QString &variable, const QString &key) const
{
    if (m_environment)
        if (const auto value = m_environment(variable))
            if (const QString trimmed = value->trimmed(); !trimmed.isEmpty())
                return trimmed;
    if (const auto stored = m_defaults.stringValue(key))
        if (const QString trimmed = stored->trimmed(); !trimmed.isEmpty())
            return trimmed;
    return std::nullopt;
}

QString AppConfig::builtInGoogleAPIHost()
{
    return QStringLiteral(TESSALINE_DEFAULT_GOOGLE_API_HOST);
}

QString AppConfig::builtInConnectPageHost()
{
    return QStringLiteral(TESSALINE_DEFAULT_CONNECT_HOST);
}

QString AppConfig::host(const QString &key, const QString &builtIn) const
{
    if (const auto stored = m_defaults.stringValue(key)) {
        const QString trimmed = stored->trimmed();
        // A host name and nothing else: no scheme, port, path or user.
        QUrl probe;
        probe.setScheme(QStringLiteral("https"));
        probe.setHost(trimmed, QUrl::StrictMode);
        if (!trimmed.isEmpty() && probe.isValid() && probe.host() == trimmed)
            return trimmed;
    }
    return builtIn;
}

QString AppConfig::googleAPIHost() const
{
    return host(googleAPIHostKey, builtInGoogleAPIHost());
}

QUrl AppConfig::googleAPIBaseURL() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(googleAPIHost());
    return url;
}

QString AppConfig::connectPageHost() const
{
    return host(connectPageHostKey, builtInConnectPageHost());
}

AppConfig::Environment AppConfig::processEnvironment()
{
    return [](const QString &name) -> std::optional<QString> {
        const QByteArray variable = name.toLocal8Bit();
        if (!qEnvironmentVariableIsSet(variable.constData()))
            return std::nullopt;
        return qEnvironmentVariable(variable.constData());
    };
}

} // namespace Tessaline
