#include "Platform/Linux/OpenMeteoGeocoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Tessaline::Platform {

OpenMeteoGeocoder::OpenMeteoGeocoder(HttpSession &http, std::function<QUrl()> host)
    : m_http(http), m_host(std::move(host))
{
}

QUrl OpenMeteoGeocoder::searchURL(const QUrl &host, const QString &place)
{
    QUrl url = host;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + searchPath);
    const QByteArray query = "name=" + QUrl::toPercentEncoding(place) + "&count=1&language=en&format=json";
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

std::optional<QList<Placemark>> OpenMeteoGeocoder::placemarks(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue results = document.object().value(QStringLiteral("results"));
    if (results.isUndefined() || results.isNull())
        return QList<Placemark>();
    if (!results.isArray())
        return std::nullopt;
    QList<Placemark> found;
    for (const QJsonValue &value : results.toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject result = value.toObject();
        Placemark placemark;
        const QJsonValue latitude = result.value(QStringLiteral("latitude"));
        const QJsonValue longitude = result.value(QStringLiteral("longitude"));
        if (latitude.isDouble() && longitude.isDouble())
            placemark.location = Placemark::Location{latitude.toDouble(), longitude.toDouble()};
        const QJsonValue zone = result.value(QStringLiteral("timezone"));
        if (zone.isString()) {
            const QTimeZone timeZone(zone.toString().toUtf8());
            if (timeZone.isValid())
                placemark.timeZone = timeZone;
        }
        const QJsonValue name = result.value(QStringLiteral("name"));
        if (name.isString()) {
            placemark.name = name.toString();
            placemark.locality = name.toString();
        }
        found.append(placemark);
    }
    return found;
}

QCoro::Task<std::expected<QList<Placemark>, GeocoderFailure>> OpenMeteoGeocoder::geocode(QString place)
{
    HttpRequest request;
    request.url = searchURL(m_host(), place);
    request.timeout = timeout;
    request.maximumBodySize = maximumAnswerSize;
    const auto response = co_await m_http.send(request);
    if (!response)
        co_return std::unexpected(GeocoderFailure{response.error().description});
    if (!response->isSuccess())
        co_return std::unexpected(GeocoderFailure{QStringLiteral("The geocoding service answered %1.").arg(response->status)});
    auto found = placemarks(response->body);
    if (!found)
        co_return std::unexpected(GeocoderFailure{QStringLiteral("The geocoding service sent an unreadable answer.")});
    co_return std::move(*found);
}

} // namespace Tessaline::Platform
