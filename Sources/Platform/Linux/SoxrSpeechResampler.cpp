#include "Platform/SpeechDecoder.h"

#include <soxr.h>

#include <cmath>

namespace Tessaline::Platform {

std::vector<float> resampleForSpeech(std::span<const float> samples, double sampleRate)
{
    if (samples.empty() || !(sampleRate > 0))
        return {};
    if (sampleRate == speechSampleRate)
        return {samples.begin(), samples.end()};
    const double ratio = speechSampleRate / sampleRate;
    std::vector<float> output(std::size_t(std::ceil(double(samples.size()) * ratio)) + 16);
    std::size_t produced = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_error_t error = soxr_oneshot(sampleRate, speechSampleRate, 1, samples.data(), samples.size(), nullptr,
                                            output.data(), output.size(), &produced, &io, &quality, nullptr);
    if (error)
        return {};
    output.resize(produced);
    return output;
}

} // namespace Tessaline::Platform
