// The weather service against loopback geocoding and forecast servers: the
// request under US and UK measurement, what a thin or odd answer still
// gives, the failures, the time-out on a manual clock, and the label table.
#include "FakeHttpServer.h"
#include "ManualClock.h"
#include "TaskProbe.h"

#include "Platform/Linux/OpenMeteoGeocoder.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Weather/WeatherService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(Tessaline::Testing::FakeResponse)

namespace {

QJsonObject berlin()
{
    return {{QStringLiteral("results"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Berlin")},
                                    {QStringLiteral("latitude"), 52.52437},
                                    {QStringLiteral("longitude"), 13.41053},
                                    {QStringLiteral("timezone"), QStringLiteral("Europe/Berlin")},
                                    {QStringLiteral("country"), QStringLiteral("Germany")}}}}};
}

QJsonObject daily(int days = 7)
{
    QJsonArray time;
    QJsonArray codes;
    QJsonArray highs;
    QJsonArray lows;
    for (int i = 0; i < days; ++i) {
        time.append(QDate(2026, 1, 5).addDays(i).toString(Qt::ISODate));
        codes.append(i == 0 ? 61 : 3);
        highs.append(10.5 + i);
        lows.append(2.25 + i);
    }
    return {{QStringLiteral("time"), time},
            {QStringLiteral("weather_code"), codes},
            {QStringLiteral("temperature_2m_max"), highs},
            {QStringLiteral("temperature_2m_min"), lows}};
}

QJsonObject forecast(QJsonObject current = {{QStringLiteral("temperature_2m"), 7.5},
                                            {QStringLiteral("apparent_temperature"), 4.0},
                                            {QStringLiteral("weather_code"), 61},
                                            {QStringLiteral("is_day"), 0}},
                     QJsonObject days = daily())
{
    return {{QStringLiteral("timezone"), QStringLiteral("Europe/Berlin")},
            {QStringLiteral("current"), current},
            {QStringLiteral("daily"), days}};
}

struct WeatherWorld
{
    ManualClock clock;
    HttpSession http{clock};
    FakeHttpServer geocoding{clock};
    FakeHttpServer forecasts{clock};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    Platform::OpenMeteoGeocoder geocoder{http, [this] { return WeatherService::geocodingHost(defaults); }};
    WeatherService service{http, geocoder, defaults};

    WeatherWorld()
    {
        QVERIFY(geocoding.listen());
        QVERIFY(forecasts.listen());
        defaults.setString(WeatherService::geocodingHostKey, geocoding.baseURL().toString());
        defaults.setString(WeatherService::forecastHostKey, forecasts.baseURL().toString());
        geocoding.route("GET", QStringLiteral("/v1/search"), [](const RecordedRequest &request) {
            const QString name = request.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
            if (name == QStringLiteral("Berlin") || name == QStringLiteral("C++ Town"))
                return FakeResponse::json(berlin());
            return FakeResponse::json(QJsonObject{{QStringLiteral("generationtime_ms"), 0.5}});
        });
    }

    std::expected<WeatherReading, WeatherError> read(const QString &place)
    {
        TaskProbe probe(service.reading(place));
        if (!QTest::qWaitFor([&] { return probe.isDone(); }, 10000))
            qFatal("the weather reading did not finish");
        return probe.value();
    }
};

} // namespace

class WeatherServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void requestFollowsTheMeasurementSystem_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("unit");
        QTest::newRow("US") << "en_US" << "F";
        QTest::newRow("UK") << "en_GB" << "C";
        QTest::newRow("metric") << "de_DE" << "C";
    }
    void requestFollowsTheMeasurementSystem()
    {
        QFETCH(QString, locale);
        QFETCH(QString, unit);
        QLocale::setDefault(QLocale(locale));
        WeatherWorld world;
        world.forecasts.enqueue("GET", QStringLiteral("/v1/forecast"), FakeResponse::json(forecast()));
        const auto reading = world.read(QStringLiteral("Berlin"));
        QVERIFY(reading);
        QCOMPARE(reading->unit, unit);

        const auto search = world.geocoding.requests().first();
        QCOMPARE(search.query.toString(QUrl::FullyEncoded),
                 QStringLiteral("name=Berlin&count=1&language=en&format=json"));
        const auto request = world.forecasts.requests().first();
        QList<QPair<QString, QString>> expected{
            {"latitude", "52.52437"},
            {"longitude", "13.41053"},
            {"current", "temperature_2m,apparent_temperature,weather_code,is_day"},
            {"daily", "weather_code,temperature_2m_max,temperature_2m_min"},
            {"timezone", "auto"},
            {"forecast_days", "7"},
        };
        if (unit == QStringLiteral("F"))
            expected.append(QPair<QString, QString>("temperature_unit", "fahrenheit"));
        QCOMPARE(request.query.queryItems(QUrl::FullyDecoded), expected);
        QCOMPARE(request.path, QStringLiteral("/v1/forecast"));
    }

    void readingOfAFullAnswer()
    {
        WeatherWorld world;
        world.forecasts.enqueue("GET", QStringLiteral("/v1/forecast"), FakeResponse::json(forecast()));
        const auto reading = world.read(QStringLiteral("Berlin"));
        QVERIFY(reading);
        QCOMPARE(reading->place, QStringLiteral("Berlin"));
        QCOMPARE(reading->timeZone.id(), QByteArray("Europe/Berlin"));
        QCOMPARE(reading->temperature, 7.5);
        QCOMPARE(reading->feelsLike, 4.0);
        QCOMPARE(reading->code, 61);
        QCOMPARE(WeatherLook::label(reading->code), QStringLiteral("Rain"));
        QCOMPARE(reading->isDay, false);
        QCOMPARE(reading->high, 10.5);
        QCOMPARE(reading->low, 2.25);
        QCOMPARE(reading->observedAt, world.clock.wallNow());
        QCOMPARE(reading->days.size(), 7);
        QCOMPARE(reading->days[0].date, QDateTime(QDate(2026, 1, 5), QTime(0, 0), QTimeZone("Europe/Berlin")));
        QCOMPARE(reading->days[1], (WeatherDay{QDateTime(QDate(2026, 1, 6), QTime(0, 0), QTimeZone("Europe/Berlin")), 3,
                                               11.5, 3.25}));
    }

    void placeWithAPlusIsSentEncoded()
    {
        WeatherWorld world;
        world.forecasts.enqueue("GET", QStringLiteral("/v1/forecast"), FakeResponse::json(forecast()));
        QVERIFY(world.read(QStringLiteral("C++ Town")));
        QCOMPARE(world.geocoding.requests().first().query.toString(QUrl::FullyEncoded),
                 QStringLiteral("name=C%2B%2B%20Town&count=1&language=en&format=json"));
    }

    void missingCurrentValuesTakeTheirDefaults()
    {
        WeatherWorld world;
        world.forecasts.enqueue("GET", QStringLiteral("/v1/forecast"),
                                FakeResponse::json(forecast({{QStringLiteral("temperature_2m"), -3.0},
                                                             {QStringLiteral("is_day"), QStringLiteral("yes")}})));
        const auto reading = world.read(QStringLiteral("Berlin"));
        QVERIFY(reading);
        QCOMPARE(reading->feelsLike, -3.0);
        QCOMPARE(reading->code, 0);
        QCOMPARE(WeatherLook::label(reading->code), QStringLiteral("Clear"));
        QVERIFY(reading->isDay);
    }

    void shortAndOddDailyLists()
    {
        const QTimeZone utc = QTimeZone::utc();
        QJsonObject days = daily(4);
        // The first date is unreadable, the codes stop early, the minima one
        // day before the dates do.
        QJsonArray time = days.value("time").toArray();
        time[0] = QStringLiteral("5 January");
        days["time"] = time;
        days["weather_code"] = QJsonArray{61, 80};
        QJsonArray lows = days.value("temperature_2m_min").toArray();
        lows.removeLast();
        days["temperature_2m_min"] = lows;
        const auto parsed = WeatherService::forecastDays(days, utc);
        QCOMPARE(parsed.size(), 2);
        QCOMPARE(parsed[0].date, QDateTime(QDate(2026, 1, 6), QTime(0, 0), Qt::UTC));
        QCOMPARE(parsed[0].code, 80);
        QCOMPARE(parsed[1].code, 0);

        QJsonObject noMaxima = daily(2);
        noMaxima.remove("temperature_2m_max");
        QVERIFY(WeatherService::forecastDays(noMaxima, utc).isEmpty());
        QJsonObject mixedDates = daily(2);
        mixedDates["time"] = QJsonArray{QStringLiteral("2026-01-05"), 20260106};
        QVERIFY(WeatherService::forecastDays(mixedDates, utc).isEmpty());
        QJsonObject noCodes = daily(2);
        noCodes["weather_code"] = QStringLiteral("none");
        QCOMPARE(WeatherService::forecastDays(noCodes, utc).first().code, 0);
        QVERIFY(WeatherService::forecastDays({}, utc).isEmpty());

        // The first day that parses gives the reading's high and low.
        WeatherWorld world;
        QJsonObject skipped = daily(3);
        QJsonArray dates = skipped.value("time").toArray();
        dates[0] = QStringLiteral("not a date");
        skipped["time"] = dates;
        world.forecasts.enqueue("GET", QStringLiteral("/v1/forecast"),
                                FakeResponse::json(forecast({{QStringLiteral("temperature_2m"), 1.0}}, skipped)));
        const auto reading = world.read(QStringLiteral("Berlin"));
        QVERIFY(reading);
        QCOMPARE(reading->high, 11.5);
        QCOMPARE(reading->days.size(), 2);
    }

    void timeZoneFallsBackToTheAnswerThenTheSystem()
    {
        Platform::Placemark placemark;
        placemark.location = Platform::Placemark::Location{1, 2};
        QJsonObject answer = forecast();
        answer["timezone"] = QStringLiteral("Asia/Tokyo");
        const QByteArray body = QJsonDocument(answer).toJson();
        const auto tokyo = WeatherService::parse(body, QStringLiteral("somewhere"), placemark, false, {});
        QVERIFY(tokyo);
        QCOMPARE(tokyo->timeZone.id(), QByteArray("Asia/Tokyo"));
        QCOMPARE(tokyo->place, QStringLiteral("somewhere"));
        answer["timezone"] = QStringLiteral("Mars/Olympus_Mons");
        const auto unknown = WeatherService::parse(QJsonDocument(answer).toJson(), {}, placemark, false, {});
        QVERIFY(unknown);
        QCOMPARE(unknown->timeZone, QTimeZone::systemTimeZone());
    }

    void failures_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::newRow("empty success") << FakeResponse::empty(204);
        QTest::newRow("refused with a body") << FakeResponse::json(forecast(), 404);
        QTest::newRow("not JSON") << FakeResponse::text("<html>", 200);
        QTest::newRow("root not an object") << FakeResponse::json(QJsonArray{1, 2});
        QTest::newRow("no current") << FakeResponse::json(QJsonObject{{"daily", daily()}});
        QTest::newRow("temperature not a number")
            << FakeResponse::json(forecast({{QStringLiteral("temperature_2m"), QStringLiteral("7")}}));
        QTest::newRow("no day survives")
            << FakeResponse::json(forecast({{QStringLiteral("temperature_2m"), 1.0}}, {{"time", QJsonArray{}}}));
        QTest::newRow("dropped") << FakeResponse::dropped();
    }
    void failures()
    {
        QFETCH(FakeResponse, response);
        WeatherWorld world;
        world.forecasts.enqueue("GET", QStringLiteral("/v1/forecast"), response);
        const auto reading = world.read(QStringLiteral("Berlin"));
        QVERIFY(!reading);
        QCOMPARE(reading.error(), WeatherError::unavailable());
        QCOMPARE(reading.error().message(), QStringLiteral("The weather service didn't respond."));
    }

    // An answer without end is read to the reader's cap and no further:
    // the service reads as unavailable, the place as not found.
    void endlessAnswersStopAtTheirCap_data()
    {
        QTest::addColumn<bool>("forecast");
        QTest::newRow("forecast") << true;
        QTest::newRow("geocoding") << false;
    }
    void endlessAnswersStopAtTheirCap()
    {
        QFETCH(bool, forecast);
        WeatherWorld world;
        FakeHttpServer &endless = forecast ? world.forecasts : world.geocoding;
        endless.enqueue("GET", forecast ? QStringLiteral("/v1/forecast") : QStringLiteral("/v1/search"),
                        FakeResponse::endless());
        const auto reading = world.read(QStringLiteral("Berlin"));
        QVERIFY(!reading);
        QCOMPARE(reading.error(), forecast ? WeatherError::unavailable() : WeatherError::placeNotFound(QStringLiteral("Berlin")));
        const qint64 cap = forecast ? WeatherService::maximumAnswerSize : Platform::OpenMeteoGeocoder::maximumAnswerSize;
        QCOMPARE(cap, qint64(1) << 20);
        // The cap and what the sockets between hold, far below the session's own cap.
        QTest::qWait(100);
        QVERIFY2(endless.endlessBytesSent() < cap + (qint64(24) << 20), qPrintable(QString::number(endless.endlessBytesSent())));
    }

    void slowServiceTimesOut()
    {
        WeatherWorld world;
        world.forecasts.enqueue("GET", QStringLiteral("/v1/forecast"), FakeResponse::json(forecast()).after(11s));
        TaskProbe probe(world.service.reading(QStringLiteral("Berlin")));
        QTRY_COMPARE(world.forecasts.count("GET", QStringLiteral("/v1/forecast")), 1);
        world.clock.advance(9s);
        QCoreApplication::processEvents();
        QVERIFY(!probe.isDone());
        world.clock.advance(1s);
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(probe.value().error(), WeatherError::unavailable());
    }

    void unknownPlaceSendsNoForecastRequest()
    {
        WeatherWorld world;
        const auto reading = world.read(QStringLiteral("Atlantis"));
        QVERIFY(!reading);
        QCOMPARE(reading.error().message(), QStringLiteral("I couldn't find a place called Atlantis."));
        QCOMPARE(world.forecasts.requests().size(), 0);

        // A refusing geocoder, and a result without a location, end the same way.
        world.geocoding.enqueue("GET", QStringLiteral("/v1/search"), FakeResponse::empty(500));
        QCOMPARE(world.read(QStringLiteral("Berlin")).error(), WeatherError::placeNotFound(QStringLiteral("Berlin")));
        world.geocoding.enqueue("GET", QStringLiteral("/v1/search"),
                                FakeResponse::json(QJsonObject{{"results", QJsonArray{QJsonObject{{"name", "Nowhere"}}}}}));
        QCOMPARE(world.read(QStringLiteral("Nowhere")).error(), WeatherError::placeNotFound(QStringLiteral("Nowhere")));
        QCOMPARE(world.forecasts.requests().size(), 0);
    }

    void coordinatesAreWrittenShortest_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 52.52437 << "52.52437";
        QTest::newRow("negative") << -0.1257 << "-0.1257";
        QTest::newRow("whole") << 13.0 << "13";
        QTest::newRow("tiny") << 0.00001 << "0.00001";
        QTest::newRow("one third") << 1.0 / 3.0 << "0.3333333333333333";
    }
    void coordinatesAreWrittenShortest()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        QCOMPARE(WeatherService::coordinate(value), text);
        QCOMPARE(text.toDouble(), value);
    }

    void hostsAreSettingsLimitedToSafeAddresses()
    {
        Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("test")};
        QCOMPARE(WeatherService::forecastHost(defaults), QUrl("https://api.open-meteo.com"));
        QCOMPARE(WeatherService::geocodingHost(defaults), QUrl("https://geocoding-api.open-meteo.com"));
        defaults.setString(WeatherService::forecastHostKey, QStringLiteral("http://weather.example.com"));
        QCOMPARE(WeatherService::forecastHost(defaults), QUrl("https://api.open-meteo.com"));
        defaults.setString(WeatherService::forecastHostKey, QStringLiteral(" https://weather.example.com "));
        QCOMPARE(WeatherService::forecastHost(defaults), QUrl("https://weather.example.com"));
    }

    void labels_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("label");
        const QList<std::pair<QList<int>, const char *>> table{
            {{0}, "Clear"},
            {{1}, "Mostly Clear"},
            {{2}, "Partly Cloudy"},
            {{3}, "Overcast"},
            {{45, 48}, "Fog"},
            {{51, 53, 55}, "Drizzle"},
            {{56, 57}, "Freezing Drizzle"},
            {{61, 63}, "Rain"},
            {{65}, "Heavy Rain"},
            {{66, 67}, "Freezing Rain"},
            {{71, 73}, "Snow"},
            {{75, 77}, "Heavy Snow"},
            {{80, 81}, "Showers"},
            {{82}, "Heavy Showers"},
            {{85, 86}, "Snow Showers"},
            {{95}, "Thunderstorm"},
            {{96, 99}, "Thunderstorm, Hail"},
            {{4, 100, -1, 62}, "Unknown"},
        };
        for (const auto &[codes, label] : table)
            for (int code : codes)
                QTest::newRow(QByteArray::number(code).constData()) << code << QString::fromLatin1(label);
    }
    void labels()
    {
        QFETCH(int, code);
        QFETCH(QString, label);
        QCOMPARE(WeatherLook::label(code), label);
    }
};

QTEST_GUILESS_MAIN(WeatherServiceTest)
#include "WeatherServiceTest.moc"
