#include "Tessaline/Backend/BackendEndpoints.h"

namespace Tessaline::BackendEndpoints {

QUrl url(const QUrl &base, const QString &path)
{
    QUrl result = base;
    QString basePath = base.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    QString appended = path;
    if (!appended.startsWith(QLatin1Char('/')))
        appended.prepend(QLatin1Char('/'));
    // Tolerant: a percent-escape in the path (an id sent as one segment)
    // stays as it is, and what a path may not hold is escaped.
    result.setPath(basePath + appended, QUrl::TolerantMode);
    result.setQuery(QString());
    result.setFragment(QString());
    return result;
}

QUrl chatURL(const QUrl &base)
{
    QUrl result = url(base, chat.path);
    result.setScheme(base.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? QStringLiteral("wss")
                                                                                            : QStringLiteral("ws"));
    return result;
}

HttpRequest request(const QUrl &base, const BackendEndpoint &endpoint, const QByteArray &jsonBody,
                    const std::optional<QString> &accessToken)
{
    HttpRequest request;
    request.method = endpoint.method;
    request.url = url(base, endpoint.path);
    if (!jsonBody.isEmpty()) {
        request.headers.emplaceBack("Content-Type", "application/json");
        request.body = jsonBody;
    }
    if (endpoint.token == BackendEndpoint::Token::bearer && accessToken)
        request.headers.emplaceBack("Authorization", "Bearer " + accessToken->toUtf8());
    if (endpoint.timeout)
        request.timeout = *endpoint.timeout;
    return request;
}

} // namespace Tessaline::BackendEndpoints
