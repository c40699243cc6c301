#include "Platform/AudioOutput.h"

#include <cmath>

namespace Tessaline::Platform {

QString AudioOutputError::description() const
{
    switch (kind) {
    case Kind::unsupportedFormat: return QStringLiteral("the format cannot be played");
    case Kind::noServer: return QStringLiteral("no sound server answers (%1)").arg(code);
    case Kind::noStream: return QStringLiteral("the playback stream could not be made (%1)").arg(code);
    case Kind::connectFailed: return QStringLiteral("the playback stream could not be connected (%1)").arg(code);
    case Kind::startFailed: return QStringLiteral("the playback stream failed to start (%1)").arg(code);
    }
    return QStringLiteral("unknown (%1)").arg(code);
}

bool PlaybackFormat::isPlayable() const
{
    return sampleRate >= lowestRate && sampleRate <= highestRate && std::isfinite(volume) && volume >= 0.0
        && volume <= 1.0 && tapFrames > 0;
}

} // namespace Tessaline::Platform
