#include "Tessaline/Speech/DictationAudioGate.h"

#include <algorithm>
#include <cmath>

namespace Tessaline::DictationAudioGate {

bool hasVoiceEnergy(std::span<const float> samples)
{
    if (samples.size() < minimumSamples)
        return false;
    int loud = 0;
    for (std::size_t start = 0; start < samples.size(); start += windowSamples) {
        const std::span<const float> window = samples.subspan(start, std::min(windowSamples, samples.size() - start));
        float sum = 0;
        for (const float sample : window)
            sum += sample * sample;
        const float meanSquare = sum / float(window.size());
        if (std::isfinite(meanSquare) && meanSquare > loudMeanSquare && ++loud == loudWindowsNeeded)
            return true;
    }
    return false;
}

} // namespace Tessaline::DictationAudioGate
