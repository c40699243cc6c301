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

namespace Tessaline::Platform {

SpeechResampler::SpeechResampler(double sampleRate) : m_sampleRate(sampleRate)
{
    if (!(sampleRate > 0) || sampleRate == speechSampleRate)
        return;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    m_resampler = soxr_create(sampleRate, speechSampleRate, 1, &error, &io, &quality, nullptr);
    if (error)
        m_resampler = nullptr;
}

SpeechResampler::~SpeechResampler()
{
    if (m_resampler)
        soxr_delete(static_cast<soxr_t>(m_resampler));
}

std::vector<float> SpeechResampler::run(const float *samples, std::size_t count)
{
    auto *resampler = static_cast<soxr_t>(m_resampler);
    std::vector<float> output;
    const double ratio = speechSampleRate / m_sampleRate;
    std::vector<float> block(std::size_t(std::ceil(double(count) * ratio)) + 64);
    std::size_t consumed = 0;
    // A flush (no input) drains the filter until it gives nothing more.
    for (;;) {
        std::size_t used = 0;
        std::size_t produced = 0;
        const float *input = samples ? samples + consumed : nullptr;
        const std::size_t available = samples ? count - consumed : 0;
        if (soxr_process(resampler, input, available, &used, block.data(), block.size(), &produced))
            return output;
        consumed += used;
        output.insert(output.end(), block.begin(), block.begin() + std::ptrdiff_t(produced));
        if (samples ? consumed >= count && produced < block.size() : produced == 0)
            return output;
    }
}

std::vector<float> SpeechResampler::process(std::span<const float> samples)
{
    if (samples.empty())
        return {};
    if (m_sampleRate == speechSampleRate)
        return {samples.begin(), samples.end()};
    if (!m_resampler)
        return {};
    return run(samples.data(), samples.size());
}

std::vector<float> SpeechResampler::flush()
{
    if (!m_resampler)
        return {};
    return run(nullptr, 0);
}

} // namespace Tessaline::Platform
