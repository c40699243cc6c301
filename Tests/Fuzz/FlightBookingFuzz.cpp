// A booking mail's HTML body and the JSON-LD reservations in it, a departure
// time, and a stored flight.

#include "FuzzSupport.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Features/Proactive/Model/ProactiveSmartCards.h"

#include <QJsonDocument>

using namespace Tessaline;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(bytes);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1772700000, QTimeZone::utc());
    static const CalendarDates calendar(QLocale(QStringLiteral("en_US")), QTimeZone::utc());

    // Raw JSON-LD as well as wrapped in a script block.
    const QString wrapped = QStringLiteral("<script type=\"application/ld+json\">") + text + QStringLiteral("</script>");
    for (const QString &html : {text, wrapped}) {
        const QList<ProactiveFlight> flights = FlightBooking::parse(html, QStringLiteral("m"), QStringLiteral("t"), now);
        QSet<QString> keys;
        for (qsizetype i = 0; i < flights.size(); ++i) {
            const ProactiveFlight &flight = flights[i];
            FUZZ_CHECK(flight.departure > now);
            FUZZ_CHECK(i == 0 || flights[i - 1].departure <= flight.departure);
            FUZZ_CHECK(!flight.number.isEmpty() && Characters::count(flight.number) <= 12);
            FUZZ_CHECK(Characters::count(flight.from) <= 4 && Characters::count(flight.to) <= 4);
            FUZZ_CHECK(!flight.terminal || Characters::count(*flight.terminal) <= 8);
            FUZZ_CHECK(!flight.checkInURL || flight.checkInURL->scheme() == QLatin1String("https"));
            FUZZ_CHECK(!keys.contains(flight.key()));
            keys.insert(flight.key());
            const auto stored = ProactiveFlight::fromJson(flight.toJson());
            FUZZ_CHECK(stored && stored->key() == flight.key() && stored->departure == flight.departure);
            (void)FlightBooking::card(flight, now, {}, calendar);
        }
    }
    if (const auto instant = FlightBooking::internetDateTime(text))
        FUZZ_CHECK(instant->isValid());
    (void)FlightBooking::isBooking(text);
    if (const auto flight = ProactiveFlight::fromJson(QJsonDocument::fromJson(bytes).object())) {
        (void)flight->route();
        (void)flight->key();
        (void)FlightBooking::card(*flight, now, {}, calendar);
    }
    return 0;
}
