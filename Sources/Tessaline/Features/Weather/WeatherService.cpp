#include "Tessaline/Features/Weather/WeatherService.h"

#include "Tessaline/Core/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QUrlQuery>

#include <charconv>
#include <cmath>
#include <limits>

namespace Tessaline {

namespace {

QUrl hostSetting(const Preferences &defaults, const QString &key, const char *fallback)
{
    if (const auto stored = defaults.stringValue(key)) {
        const QUrl url(stored->trimmed(), QUrl::StrictMode);
        if (isSecureOrLoopback(url))
            return url;
    }
    return QUrl(QString::fromLatin1(fallback));
}

// The integer of a code, or nothing when it is no finite number in range.
std::optional<int> codeValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(std::trunc(number));
}

QList<QPair<QString, QString>> forecastItems(const QString &latitude, const QString &longitude, bool fahrenheit)
{
    QList<QPair<QString, QString>> items{
        {QStringLiteral("latitude"), latitude},
        {QStringLiteral("longitude"), longitude},
        {QStringLiteral("current"), QStringLiteral("temperature_2m,apparent_temperature,weather_code,is_day")},
        {QStringLiteral("daily"), QStringLiteral("weather_code,temperature_2m_max,temperature_2m_min")},
        {QStringLiteral("timezone"), QStringLiteral("auto")},
        {QStringLiteral("forecast_days"), QStringLiteral("7")},
    };
    if (fahrenheit)
        items.append({QStringLiteral("temperature_unit"), QStringLiteral("fahrenheit")});
    return items;
}

} // namespace

QString WeatherError::message() const
{
    if (kind == Kind::placeNotFound)
        return QStringLiteral("I couldn't find a place called ") + place + QLatin1Char('.');
    return QStringLiteral("The weather service didn't respond.");
}

QString WeatherLook::label(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("Clear");
    case 1:
        return QStringLiteral("Mostly Clear");
    case 2:
        return QStringLiteral("Partly Cloudy");
    case 3:
        return QStringLiteral("Overcast");
    case 45:
    case 48:
        return QStringLiteral("Fog");
    case 51:
    case 53:
    case 55:
        return QStringLiteral("Drizzle");
    case 56:
    case 57:
        return QStringLiteral("Freezing Drizzle");
    case 61:
    case 63:
        return QStringLiteral("Rain");
    case 65:
        return QStringLiteral("Heavy Rain");
    case 66:
    case 67:
        return QStringLiteral("Freezing Rain");
    case 71:
    case 73:
        return QStringLiteral("Snow");
    case 75:
    case 77:
        return QStringLiteral("Heavy Snow");
    case 80:
    case 81:
        return QStringLiteral("Showers");
    case 82:
        return QStringLiteral("Heavy Showers");
    case 85:
    case 86:
        return QStringLiteral("Snow Showers");
    case 95:
        return QStringLiteral("Thunderstorm");
    case 96:
    case 99:
        return QStringLiteral("Thunderstorm, Hail");
    default:
        return QStringLiteral("Unknown");
    }
}

QUrl WeatherService::forecastHost(const Preferences &defaults)
{
    return hostSetting(defaults, forecastHostKey, "https://api.open-meteo.com");
}

QUrl WeatherService::geocodingHost(const Preferences &defaults)
{
    return hostSetting(defaults, geocodingHostKey, "https://geocoding-api.open-meteo.com");
}

WeatherService::WeatherService(HttpSession &http, Platform::Geocoder &geocoder, const Preferences &defaults)
    : m_http(http), m_geocoder(geocoder), m_defaults(defaults)
{
}

QString WeatherService::coordinate(double value)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return QString::fromLatin1(buffer, written.ptr - buffer);
}

QUrl WeatherService::forecastURL(const QUrl &host, double latitude, double longitude, bool fahrenheit)
{
    QUrl url = host;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + forecastPath);
    QUrlQuery query;
    query.setQueryItems(forecastItems(coordinate(latitude), coordinate(longitude), fahrenheit));
    url.setQuery(query);
    return url;
}

QList<WeatherDay> WeatherService::forecastDays(const QJsonObject &daily, const QTimeZone &timeZone)
{
    if (daily.isEmpty())
        return {};
    const QJsonValue time = daily.value(QStringLiteral("time"));
    const QJsonValue maxima = daily.value(QStringLiteral("temperature_2m_max"));
    const QJsonValue minima = daily.value(QStringLiteral("temperature_2m_min"));
    if (!time.isArray() || !maxima.isArray() || !minima.isArray())
        return {};
    const QJsonArray dates = time.toArray();
    for (const QJsonValue &date : dates)
        if (!date.isString())
            return {};
    const QJsonArray highs = maxima.toArray();
    const QJsonArray lows = minima.toArray();
    const QJsonValue codesValue = daily.value(QStringLiteral("weather_code"));
    const QJsonArray codes = codesValue.isArray() ? codesValue.toArray() : QJsonArray();

    QList<WeatherDay> days;
    for (qsizetype i = 0; i < dates.size(); ++i) {
        const QDate date = QDate::fromString(dates[i].toString(), QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid() || i >= highs.size() || i >= lows.size() || !highs[i].isDouble() || !lows[i].isDouble())
            continue;
        WeatherDay day;
        day.date = date.startOfDay(timeZone);
        day.code = i < codes.size() ? codeValue(codes[i]).value_or(0) : 0;
        day.high = highs[i].toDouble();
        day.low = lows[i].toDouble();
        days.append(day);
    }
    return days;
}

std::optional<WeatherReading> WeatherService::parse(const QByteArray &body, const QString &place,
                                                    const Platform::Placemark &placemark, bool fahrenheit,
                                                    const QDateTime &now)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue currentValue = root.value(QStringLiteral("current"));
    const QJsonValue dailyValue = root.value(QStringLiteral("daily"));
    if (!currentValue.isObject() || !dailyValue.isObject())
        return std::nullopt;
    const QJsonObject current = currentValue.toObject();
    const QJsonValue temperature = current.value(QStringLiteral("temperature_2m"));
    if (!temperature.isDouble())
        return std::nullopt;

    WeatherReading reading;
    reading.unit = fahrenheit ? QStringLiteral("F") : QStringLiteral("C");
    reading.temperature = temperature.toDouble();
    const QJsonValue apparent = current.value(QStringLiteral("apparent_temperature"));
    reading.feelsLike = apparent.isDouble() ? apparent.toDouble() : reading.temperature;
    reading.code = codeValue(current.value(QStringLiteral("weather_code"))).value_or(0);
    const QJsonValue isDay = current.value(QStringLiteral("is_day"));
    reading.isDay = isDay.isDouble() ? codeValue(isDay) == 1 : true;

    if (placemark.timeZone) {
        reading.timeZone = *placemark.timeZone;
    } else {
        const QTimeZone answered(root.value(QStringLiteral("timezone")).toString().toUtf8());
        reading.timeZone = answered.isValid() ? answered : QTimeZone::systemTimeZone();
    }
    reading.days = forecastDays(dailyValue.toObject(), reading.timeZone);
    if (reading.days.isEmpty())
        return std::nullopt;
    reading.place = placemark.locality.value_or(placemark.name.value_or(place));
    reading.high = reading.days.first().high;
    reading.low = reading.days.first().low;
    reading.observedAt = now;
    return reading;
}

QCoro::Task<std::expected<WeatherReading, WeatherError>> WeatherService::reading(QString place)
{
    const auto found = co_await m_geocoder.geocode(place);
    if (!found || found->isEmpty() || !found->first().location)
        co_return std::unexpected(WeatherError::placeNotFound(place));
    const Platform::Placemark placemark = found->first();

    const bool fahrenheit = QLocale().measurementSystem() == QLocale::ImperialUSSystem;
    HttpRequest request;
    request.url = forecastURL(forecastHost(m_defaults), placemark.location->latitude, placemark.location->longitude,
                              fahrenheit);
    request.timeout = timeout;
    request.maximumBodySize = maximumAnswerSize;
    const auto response = co_await m_http.send(request);
    if (!response || !response->isSuccess())
        co_return std::unexpected(WeatherError::unavailable());
    auto reading = parse(response->body, place, placemark, fahrenheit, m_http.clock().wallNow());
    if (!reading)
        co_return std::unexpected(WeatherError::unavailable());
    co_return std::move(*reading);
}

} // namespace Tessaline
