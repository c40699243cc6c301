#include "Tessaline/Speech/MicrophoneSelection.h"

namespace Tessaline::MicrophoneSelection {

using Platform::AudioInputRoute;
using Platform::AudioInputSource;

bool isBluetooth(const AudioInputSource &source)
{
    return source.bus == QLatin1String("bluetooth") || source.name.startsWith(QLatin1String("bluez_"));
}

bool isBuiltIn(const AudioInputSource &source)
{
    if (!source.formFactor.isEmpty())
        return source.formFactor == QLatin1String("internal");
    return source.bus == QLatin1String("pci") || source.bus == QLatin1String("platform");
}

bool isAlive(const AudioInputSource &source)
{
    return source.activePort != AudioInputSource::PortAvailability::unavailable;
}

std::optional<QString> builtInInputSource(const AudioInputRoute &route)
{
    for (const AudioInputSource &source : route.sources)
        if (!source.isMonitor && isBuiltIn(source) && isAlive(source))
            return source.name;
    return std::nullopt;
}

std::optional<QString> preferredInputSource(bool preferBuiltIn, const AudioInputRoute &route)
{
    if (!preferBuiltIn || route.defaultSource.isEmpty())
        return std::nullopt;
    const AudioInputSource *current = route.find(route.defaultSource);
    if (!current || !isBluetooth(*current))
        return std::nullopt;
    const std::optional<QString> builtIn = builtInInputSource(route);
    if (!builtIn || *builtIn == route.defaultSource)
        return std::nullopt;
    return builtIn;
}

std::optional<QString> inputSource(bool preferBuiltIn, const AudioInputRoute &route)
{
    if (auto preferred = preferredInputSource(preferBuiltIn, route))
        return preferred;
    if (route.defaultSource.isEmpty())
        return std::nullopt;
    return route.defaultSource;
}

} // namespace Tessaline::MicrophoneSelection
