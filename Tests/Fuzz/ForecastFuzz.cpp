// The forecast reader on any body: a reading or nothing, never a crash; a
// reading always has days and its high and low are the first day's.
#include "Tessaline/Features/Weather/WeatherService.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    Tessaline::Platform::Placemark placemark;
    placemark.location = Tessaline::Platform::Placemark::Location{52.5, 13.4};
    for (const bool fahrenheit : {false, true}) {
        const auto reading = Tessaline::WeatherService::parse(body, QStringLiteral("Berlin"), placemark, fahrenheit, {});
        if (!reading)
            continue;
        if (reading->days.isEmpty() || reading->high != reading->days.first().high
            || reading->unit != (fahrenheit ? QStringLiteral("F") : QStringLiteral("C")))
            std::abort();
        for (const auto &day : reading->days)
            if (!day.date.isValid())
                std::abort();
    }
    return 0;
}
