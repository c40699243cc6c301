#include "Tidemark/SpectrumAnalyser.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace Tidemark {

RealFft::RealFft(std::size_t size) : m_size(std::max<std::size_t>(std::bit_ceil(std::max<std::size_t>(size, 2)), 2))
{
    const std::size_t half = m_size / 2;
    const double pi = std::numbers::pi;
    for (std::size_t k = 0; k < half / 2; ++k)
        m_twiddles.push_back(std::polar(1.0, -2 * pi * double(k) / double(half)));
    for (std::size_t k = 0; k < half; ++k)
        m_realTwiddles.push_back(std::polar(1.0, -2 * pi * double(k) / double(m_size)));
    const int bits = std::countr_zero(half);
    m_reversed.resize(half);
    for (std::size_t i = 0; i < half; ++i) {
        std::uint32_t r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (std::size_t(1) << b))
                r |= std::uint32_t(1) << (bits - 1 - b);
        m_reversed[i] = r;
    }
}

void RealFft::forward(std::span<const double> samples, std::span<std::complex<double>> bins) const
{
    const std::size_t half = m_size / 2;
    if (samples.size() < m_size || bins.size() < half)
        return;
    // The even samples as real parts and the odd ones as imaginary parts of
    // a complex signal of half the length, transformed in place.
    std::vector<std::complex<double>> z(half);
    for (std::size_t m = 0; m < half; ++m)
        z[m_reversed[m]] = {samples[2 * m], samples[2 * m + 1]};
    for (std::size_t length = 2; length <= half; length *= 2) {
        const std::size_t stride = half / length;
        for (std::size_t start = 0; start < half; start += length) {
            for (std::size_t j = 0; j < length / 2; ++j) {
                const std::complex<double> w = m_twiddles[j * stride];
                const std::complex<double> even = z[start + j];
                const std::complex<double> odd = z[start + j + length / 2] * w;
                z[start + j] = even + odd;
                z[start + j + length / 2] = even - odd;
            }
        }
    }
    // Untangled: E[k] = (Z[k] + conj Z[-k]) / 2 is the even samples'
    // transform, O[k] = (Z[k] - conj Z[-k]) / 2i the odd ones'.
    for (std::size_t k = 0; k < half; ++k) {
        const std::complex<double> zk = z[k];
        const std::complex<double> zc = std::conj(z[(half - k) % half]);
        const std::complex<double> even = (zk + zc) * 0.5;
        const std::complex<double> odd = (zk - zc) * std::complex<double>(0, -0.5);
        bins[k] = even + m_realTwiddles[k] * odd;
    }
}

SpectrumAnalyser::SpectrumAnalyser(std::size_t fftSize) : m_fft(fftSize)
{
    const std::size_t n = m_fft.size();
    m_window.resize(n);
    const double pi = std::numbers::pi;
    for (std::size_t j = 0; j < n; ++j)
        m_window[j] = float(0.42 - 0.5 * std::cos(2 * pi * double(j) / double(n))
                            + 0.08 * std::cos(4 * pi * double(j) / double(n)));
    m_smoothed.assign(n / 2, 0.0f);
}

std::vector<std::complex<float>> SpectrumAnalyser::halfSpectrum(std::span<const float> samples) const
{
    const std::size_t n = m_fft.size();
    std::vector<std::complex<float>> result(n / 2);
    if (samples.size() < n)
        return result;
    std::vector<double> windowed(n);
    for (std::size_t j = 0; j < n; ++j)
        windowed[j] = double(samples[j] * m_window[j]);
    std::vector<std::complex<double>> bins(n / 2);
    m_fft.forward(windowed, bins);
    const double scale = 1.0 / double(n);
    for (std::size_t k = 0; k < n / 2; ++k)
        result[k] = {float(bins[k].real() * scale), k == 0 ? 0.0f : float(bins[k].imag() * scale)};
    return result;
}

MeterReading SpectrumAnalyser::analyse(std::span<const float> samples, double sampleRate)
{
    const std::lock_guard lock(m_lock);
    const std::size_t n = m_fft.size();
    MeterReading reading;
    reading.binWidth = sampleRate / double(n);
    reading.spectrum.assign(n / 2, 0.0f);
    if (samples.size() < n)
        return reading;
    double squares = 0;
    for (std::size_t j = 0; j < n; ++j)
        squares += double(samples[j]) * double(samples[j]);
    reading.rms = double(float(std::sqrt(squares / double(n))));

    const std::vector<std::complex<float>> bins = halfSpectrum(samples);
    for (std::size_t k = 0; k < n / 2; ++k) {
        const float magnitude = std::abs(bins[k]);
        m_smoothed[k] = 0.5f * m_smoothed[k] + 0.5f * magnitude;
        const double db = 20 * std::log10(double(std::max(m_smoothed[k], 1e-12f)));
        const double mapped = (db + 100) / 70;
        reading.spectrum[k] = std::isnan(mapped) ? 1.0f : float(std::clamp(mapped, 0.0, 1.0));
    }
    return reading;
}

StereoFrame SpectrumAnalyser::stereoFrame(std::span<const float> left, std::span<const float> right,
                                          double sampleRate)
{
    const std::lock_guard lock(m_lock);
    const std::size_t n = m_fft.size();
    const std::vector<std::complex<float>> L = halfSpectrum(left);
    const std::vector<std::complex<float>> R = halfSpectrum(right);
    const double binWidth = sampleRate / double(n);
    constexpr std::size_t levelBands = StereoBands::level.size() - 1;
    constexpr std::size_t phaseBands = StereoBands::phase.size() - 1;

    std::array<double, levelBands> A, B;
    A.fill(1e-24);
    B.fill(1e-24);
    std::array<std::complex<double>, levelBands> C{};
    std::array<std::complex<double>, phaseBands> D{};
    double total = 1e-24, midL = 1e-24, midR = 1e-24;
    std::complex<double> low{};
    const auto bandOf = [](const auto &edges, double f) -> std::ptrdiff_t {
        for (std::size_t b = 0; b + 1 < edges.size(); ++b)
            if (edges[b] <= f && f < edges[b + 1])
                return std::ptrdiff_t(b);
        return -1;
    };
    if (left.size() >= n && right.size() >= n && binWidth > 0) {
        for (std::size_t k = 1; k < n / 2; ++k) {
            const double f = double(k) * binWidth;
            if (f >= 9000)
                break;
            const double reL = L[k].real(), imL = L[k].imag(), reR = R[k].real(), imR = R[k].imag();
            const double PL = reL * reL + imL * imL, PR = reR * reR + imR * imR;
            const std::complex<double> cross(reL * reR + imL * imR, reL * imR - imL * reR);
            if (f >= 300 && f <= 6000)
                total += PL + PR;
            if (f >= 1000 && f < 4000) {
                midL += PL;
                midR += PR;
            }
            if (f >= 200 && f < 700)
                low += cross;
            if (const std::ptrdiff_t b = bandOf(StereoBands::level, f); b >= 0) {
                A[std::size_t(b)] += PL;
                B[std::size_t(b)] += PR;
                C[std::size_t(b)] += cross;
            }
            if (const std::ptrdiff_t p = bandOf(StereoBands::phase, f); p >= 0)
                D[std::size_t(p)] += cross;
        }
    }

    StereoFrame frame;
    frame.cues.level = 10 * std::log10(midR / midL);
    frame.cues.phase = std::atan2(low.imag(), low.real()) * 180 / std::numbers::pi;
    frame.features.reserve(StereoBands::featureCount);
    for (std::size_t b = 0; b < levelBands; ++b)
        frame.features.push_back(10 * std::log10(B[b] / A[b]));
    for (std::size_t p = 0; p < phaseBands; ++p) {
        const double m = std::abs(D[p]) + 1e-24;
        frame.features.push_back(D[p].real() / m);
        frame.features.push_back(D[p].imag() / m);
    }
    frame.power = 10 * std::log10(total);
    for (std::size_t b = 0; b < levelBands; ++b) {
        frame.bandPower.push_back(10 * std::log10(A[b] + B[b]));
        frame.coherence.push_back(std::min(std::abs(C[b]) / std::sqrt(A[b] * B[b]), 1.0));
    }
    return frame;
}

} // namespace Tidemark
