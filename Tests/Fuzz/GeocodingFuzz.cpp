// The geocoding reader on any body: placemarks or nothing, never a crash;
// a placemark's time zone is always a valid one.
#include "Platform/Linux/OpenMeteoGeocoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto placemarks = Tessaline::Platform::OpenMeteoGeocoder::placemarks(body);
    if (!placemarks)
        return 0;
    for (const auto &placemark : *placemarks)
        if (placemark.timeZone && !placemark.timeZone->isValid())
            std::abort();
    return 0;
}
