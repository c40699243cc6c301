#pragma once

#include <QList>
#include <QString>
#include <QTimeZone>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <optional>

namespace Tessaline::Platform {

// One place a geocoder found.
struct Placemark
{
    struct Location
    {
        double latitude = 0;
        double longitude = 0;
        friend bool operator==(const Location &, const Location &) = default;
    };
    std::optional<Location> location;
    std::optional<QTimeZone> timeZone;
    std::optional<QString> locality;
    std::optional<QString> name;
};

struct GeocoderFailure
{
    QString message;
};

// Forward geocoding of a free-text place ("Paris", "Portland, Maine"): the
// places found, best first; an empty list when none.
class Geocoder
{
public:
    virtual ~Geocoder() = default;

    [[nodiscard]] virtual QCoro::Task<std::expected<QList<Placemark>, GeocoderFailure>> geocode(QString place) = 0;
};

} // namespace Tessaline::Platform
