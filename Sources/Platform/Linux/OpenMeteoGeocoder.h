#pragma once

#include "Platform/Geocoder.h"
#include "Tessaline/Core/HttpSession.h"

#include <QByteArray>
#include <QUrl>

#include <functional>

namespace Tessaline::Platform {

// Geocoding through the Open-Meteo geocoding API: GET "/v1/search" on the
// service's host with the place as "name", one result, English names and a
// JSON answer. A result's latitude, longitude, time zone and name make its
// placemark (the name is also its locality).
class OpenMeteoGeocoder final : public Geocoder
{
public:
    static inline const QString searchPath = QStringLiteral("/v1/search");
    static constexpr Duration timeout = std::chrono::seconds(10);
    // The longest search answer read (a few kilobytes in practice).
    static constexpr qint64 maximumAnswerSize = qint64(1) << 20;

    // `host` gives the service's base address at every call.
    OpenMeteoGeocoder(HttpSession &http, std::function<QUrl()> host);

    [[nodiscard]] QCoro::Task<std::expected<QList<Placemark>, GeocoderFailure>> geocode(QString place) override;

    // The request for a place; every character of it that is not unreserved
    // is percent-encoded ("+" as %2B).
    [[nodiscard]] static QUrl searchURL(const QUrl &host, const QString &place);
    // The placemarks of a reply body; nothing when it is not the service's
    // answer.
    [[nodiscard]] static std::optional<QList<Placemark>> placemarks(const QByteArray &body);

private:
    HttpSession &m_http;
    std::function<QUrl()> m_host;
};

} // namespace Tessaline::Platform
