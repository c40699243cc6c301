#include "SpeechModel/MelFrontEnd.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace Tessaline::SpeechModel {

MelFrontEnd::MelFrontEnd(MelSettings settings, std::vector<float> window, std::vector<float> filterbank)
    : m_settings(settings), m_filterbank(std::move(filterbank))
{
    const int n = m_settings.nFft;
    m_window.assign(static_cast<std::size_t>(n), 0.0);
    // A window shorter than the transform sits in its middle, as torch.stft
    // places it.
    const int offset = (n - static_cast<int>(window.size())) / 2;
    for (std::size_t i = 0; i < window.size(); ++i)
        m_window[static_cast<std::size_t>(offset) + i] = window[i];
    m_cos.resize(static_cast<std::size_t>(n / 2));
    m_sin.resize(static_cast<std::size_t>(n / 2));
    for (int k = 0; k < n / 2; ++k) {
        const double angle = -2.0 * std::numbers::pi * k / n;
        m_cos[static_cast<std::size_t>(k)] = std::cos(angle);
        m_sin[static_cast<std::size_t>(k)] = std::sin(angle);
    }
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    m_bitReverse.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        m_bitReverse[static_cast<std::size_t>(i)] = r;
    }
}

std::int64_t MelFrontEnd::validFrames(std::int64_t sampleCount) const
{
    // Centred with n_fft / 2 on each side: (L + n_fft − n_fft) / hop, one
    // fewer than the 1 + L / hop frames the transform makes.
    return sampleCount / m_settings.hop;
}

// The power (|X|^p) of the windowed frame's first n / 2 + 1 bins, by an
// in-place radix-2 transform (n is a power of two).
void MelFrontEnd::powerSpectrum(const double *frame, double *power) const
{
    const int n = m_settings.nFft;
    std::vector<std::complex<double>> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(m_bitReverse[static_cast<std::size_t>(i)])] = {frame[i] * m_window[static_cast<std::size_t>(i)], 0.0};
    for (int size = 2; size <= n; size *= 2) {
        const int half = size / 2;
        const int step = n / size;
        for (int start = 0; start < n; start += size)
            for (int k = 0; k < half; ++k) {
                const std::complex<double> w(m_cos[static_cast<std::size_t>(k * step)], m_sin[static_cast<std::size_t>(k * step)]);
                const auto a = x[static_cast<std::size_t>(start + k)];
                const auto b = w * x[static_cast<std::size_t>(start + k + half)];
                x[static_cast<std::size_t>(start + k)] = a + b;
                x[static_cast<std::size_t>(start + k + half)] = a - b;
            }
    }
    for (int k = 0; k <= n / 2; ++k) {
        const double magnitude = std::abs(x[static_cast<std::size_t>(k)]);
        power[k] = m_settings.magnitudePower == 2.0 ? magnitude * magnitude : std::pow(magnitude, m_settings.magnitudePower);
    }
}

void MelFrontEnd::frameFeatures(const double *frame, double *features) const
{
    const int bins = m_settings.nFft / 2 + 1;
    std::vector<double> power(static_cast<std::size_t>(bins));
    powerSpectrum(frame, power.data());
    for (int m = 0; m < m_settings.features; ++m) {
        const float *weights = m_filterbank.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(bins);
        double sum = 0.0;
        for (int k = 0; k < bins; ++k)
            sum += double(weights[k]) * power[static_cast<std::size_t>(k)];
        if (m_settings.log)
            sum = m_settings.logGuardClamp ? std::log(std::max(sum, m_settings.logGuard)) : std::log(sum + m_settings.logGuard);
        features[m] = sum;
    }
}

std::vector<float> MelFrontEnd::compute(std::span<const float> samples) const
{
    const int n = m_settings.nFft;
    const int features = m_settings.features;
    const std::int64_t frames = validFrames(static_cast<std::int64_t>(samples.size()));
    if (frames <= 0)
        return {};
    // Pre-emphasis over the whole signal, then zero padding of n / 2 on each side.
    const std::int64_t length = static_cast<std::int64_t>(samples.size());
    std::vector<double> padded(static_cast<std::size_t>(length + n), 0.0);
    for (std::int64_t i = 0; i < length; ++i) {
        double value = samples[static_cast<std::size_t>(i)];
        if (m_settings.preemphasis != 0.0 && i > 0)
            value -= m_settings.preemphasis * double(samples[static_cast<std::size_t>(i - 1)]);
        padded[static_cast<std::size_t>(i + n / 2)] = value;
    }
    std::vector<double> mel(static_cast<std::size_t>(frames * features));
    for (std::int64_t t = 0; t < frames; ++t)
        frameFeatures(padded.data() + t * m_settings.hop, mel.data() + t * features);
    constexpr double epsilon = 1e-5;
    if (m_settings.normalisation == MelSettings::Normalisation::perFeature) {
        for (int m = 0; m < features; ++m) {
            double mean = 0.0;
            for (std::int64_t t = 0; t < frames; ++t)
                mean += mel[static_cast<std::size_t>(t * features + m)];
            mean /= double(frames);
            double squares = 0.0;
            for (std::int64_t t = 0; t < frames; ++t) {
                const double d = mel[static_cast<std::size_t>(t * features + m)] - mean;
                squares += d * d;
            }
            // One frame alone has no spread: its deviation is taken as 0.
            const double deviation = (frames > 1 ? std::sqrt(squares / double(frames - 1)) : 0.0) + epsilon;
            for (std::int64_t t = 0; t < frames; ++t) {
                double &value = mel[static_cast<std::size_t>(t * features + m)];
                value = (value - mean) / deviation;
            }
        }
    } else if (m_settings.normalisation == MelSettings::Normalisation::allFeatures) {
        double mean = 0.0;
        for (const double value : mel)
            mean += value;
        mean /= double(mel.size());
        double squares = 0.0;
        for (const double value : mel)
            squares += (value - mean) * (value - mean);
        const double deviation = (mel.size() > 1 ? std::sqrt(squares / double(mel.size() - 1)) : 0.0) + epsilon;
        for (double &value : mel)
            value = (value - mean) / deviation;
    }
    return {mel.begin(), mel.end()};
}

MelStream::MelStream(const MelFrontEnd &frontEnd) : m_frontEnd(frontEnd)
{
}

void MelStream::reset()
{
    m_signal.clear();
    m_base = 0;
    m_taken = 0;
    m_next = 0;
    m_previous = 0.0f;
    m_finished = false;
}

void MelStream::giveFrames(std::int64_t count, std::vector<float> &out)
{
    const MelSettings &settings = m_frontEnd.settings();
    const int n = settings.nFft;
    const int features = settings.features;
    std::vector<double> frame(static_cast<std::size_t>(n));
    std::vector<double> values(static_cast<std::size_t>(features));
    for (; m_next < count; ++m_next) {
        // Samples [hop · t − n / 2, hop · t + n / 2), zeros outside the stream.
        const std::int64_t start = m_next * settings.hop - n / 2;
        for (int i = 0; i < n; ++i) {
            const std::int64_t at = start + i;
            frame[static_cast<std::size_t>(i)] = (at >= m_base && at < m_taken) ? m_signal[static_cast<std::size_t>(at - m_base)] : 0.0;
        }
        m_frontEnd.frameFeatures(frame.data(), values.data());
        for (const double value : values)
            out.push_back(static_cast<float>(value));
    }
    // What no later frame reads any more.
    const std::int64_t keep = std::max<std::int64_t>(0, m_next * settings.hop - n / 2);
    if (keep > m_base) {
        const auto drop = static_cast<std::size_t>(std::min<std::int64_t>(keep - m_base, static_cast<std::int64_t>(m_signal.size())));
        m_signal.erase(m_signal.begin(), m_signal.begin() + static_cast<std::ptrdiff_t>(drop));
        m_base += static_cast<std::int64_t>(drop);
    }
}

std::vector<float> MelStream::push(std::span<const float> samples)
{
    std::vector<float> out;
    if (m_finished)
        return out;
    const MelSettings &settings = m_frontEnd.settings();
    m_signal.reserve(m_signal.size() + samples.size());
    for (const float sample : samples) {
        double value = sample;
        if (settings.preemphasis != 0.0 && m_taken > 0)
            value -= settings.preemphasis * double(m_previous);
        m_signal.push_back(value);
        m_previous = sample;
        ++m_taken;
    }
    // Frame t is complete once samples up to hop · t + n / 2 − 1 are in.
    const std::int64_t complete = m_taken >= settings.nFft / 2 ? (m_taken - settings.nFft / 2) / settings.hop + 1 : 0;
    giveFrames(complete, out);
    return out;
}

std::vector<float> MelStream::finish()
{
    std::vector<float> out;
    if (m_finished)
        return out;
    m_finished = true;
    giveFrames(std::max(m_next, m_frontEnd.validFrames(m_taken)), out);
    return out;
}

} // namespace Tessaline::SpeechModel
