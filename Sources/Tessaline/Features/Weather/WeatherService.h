#pragma once

#include "Platform/Geocoder.h"
#include "Tessaline/Core/HttpSession.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include "Tessaline/Core/Coroutines.h"

#include <expected>

namespace Tessaline {

class Preferences;

// One forecast day.
struct WeatherDay
{
    // Midnight at the start of the day in the reading's time zone.
    QDateTime date;
    int code = 0;
    double high = 0;
    double low = 0;

    friend bool operator==(const WeatherDay &, const WeatherDay &) = default;
};

// The current conditions and the daily forecast for one place, in `unit`.
struct WeatherReading
{
    QString place;
    QTimeZone timeZone;
    double temperature = 0;
    double feelsLike = 0;
    double high = 0;
    double low = 0;
    int code = 0;
    bool isDay = true;
    // "F" or "C".
    QString unit;
    // When the reading was put together.
    QDateTime observedAt;
    // Never empty.
    QList<WeatherDay> days;
};

struct WeatherError
{
    enum class Kind {
        placeNotFound,
        unavailable,
    };
    Kind kind = Kind::unavailable;
    // placeNotFound: the place as the caller gave it.
    QString place;

    [[nodiscard]] static WeatherError placeNotFound(QString place) { return {Kind::placeNotFound, std::move(place)}; }
    [[nodiscard]] static WeatherError unavailable() { return {Kind::unavailable, {}}; }
    [[nodiscard]] QString message() const;
    friend bool operator==(const WeatherError &, const WeatherError &) = default;
};

// The label of a WMO weather code as the forecast service uses them.
namespace WeatherLook {
[[nodiscard]] QString label(int code);
} // namespace WeatherLook

// A place name, as the user said or typed it, to the current conditions and
// seven forecast days: the geocoder finds the place, the Open-Meteo forecast
// service gives the values. No state: a fresh lookup and request every call,
// no retry, no cache.
class WeatherService
{
public:
    // The services' base addresses: https, or http to a loopback host;
    // anything else (or nothing) gives the public Open-Meteo hosts.
    static inline const QString forecastHostKey = QStringLiteral("Tessaline.weatherForecastURL");
    static inline const QString geocodingHostKey = QStringLiteral("Tessaline.weatherGeocodingURL");
    static inline const QString forecastPath = QStringLiteral("/v1/forecast");
    static constexpr Duration timeout = std::chrono::seconds(10);
    // The longest forecast answer read (a few kilobytes in practice).
    static constexpr qint64 maximumAnswerSize = qint64(1) << 20;

    [[nodiscard]] static QUrl forecastHost(const Preferences &defaults);
    [[nodiscard]] static QUrl geocodingHost(const Preferences &defaults);

    WeatherService(HttpSession &http, Platform::Geocoder &geocoder, const Preferences &defaults);

    // In Fahrenheit where the current locale measures the US way, else in
    // Celsius. Calls may overlap.
    [[nodiscard]] QCoro::Task<std::expected<WeatherReading, WeatherError>> reading(QString place);

    // The forecast request for a place.
    [[nodiscard]] static QUrl forecastURL(const QUrl &host, double latitude, double longitude, bool fahrenheit);
    // The shortest decimal text that reads back as the same number.
    [[nodiscard]] static QString coordinate(double value);
    // The days of a response's "daily" object; days whose date or
    // temperatures cannot be read are left out.
    [[nodiscard]] static QList<WeatherDay> forecastDays(const QJsonObject &daily, const QTimeZone &timeZone);

    // The reading of a forecast body for a placemark; nothing when the body
    // is not a usable forecast.
    [[nodiscard]] static std::optional<WeatherReading> parse(const QByteArray &body, const QString &place,
                                                             const Platform::Placemark &placemark, bool fahrenheit,
                                                             const QDateTime &now);

private:
    HttpSession &m_http;
    Platform::Geocoder &m_geocoder;
    const Preferences &m_defaults;
};

} // namespace Tessaline
