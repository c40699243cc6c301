#pragma once

#include "Tidemark/Stereo.h"

#include <complex>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

// The spectral front end of the voice engine: one block of microphone
// samples becomes its RMS and a smoothed magnitude spectrum mapped from
// decibels onto 0 to 1, which the voice follower condenses into bands; a
// left and a right block become a stereo frame with direction cues.
namespace Tidemark {

// A radix-2 real FFT of a fixed power-of-two length, computed as a complex
// transform of half the length. Immutable after construction; callable
// from any thread.
class RealFft
{
public:
    // `size` must be a power of two, at least 2.
    explicit RealFft(std::size_t size);

    [[nodiscard]] std::size_t size() const { return m_size; }

    // Bins 0 to size/2 - 1 of sum over n of x[n] exp(-2 pi i k n / size)
    // for `size` real samples (the Nyquist bin is left out).
    void forward(std::span<const double> samples, std::span<std::complex<double>> bins) const;

private:
    std::size_t m_size;
    std::vector<std::complex<double>> m_twiddles;      // exp(-2 pi i k / (size/2)), k < size/4
    std::vector<std::complex<double>> m_realTwiddles;  // exp(-2 pi i k / size), k < size/2
    std::vector<std::uint32_t> m_reversed;            // bit reversal of size/2
};

// One reading of a block.
struct MeterReading
{
    double rms = 0;               // root mean square of the block
    std::vector<float> spectrum;  // smoothed magnitude of bins 0 to N/2 - 1 on 0 to 1
    double binWidth = 0;          // sample rate / N, Hz a bin
};

class SpectrumAnalyser
{
public:
    // For blocks of `fftSize` samples, a power of two of at least 2 (a
    // size that is not is raised to the next one).
    explicit SpectrumAnalyser(std::size_t fftSize);
    SpectrumAnalyser(const SpectrumAnalyser &) = delete;
    SpectrumAnalyser &operator=(const SpectrumAnalyser &) = delete;

    [[nodiscard]] std::size_t fftSize() const { return m_fft.size(); }

    // The reading of one block of fftSize() samples; every bin's magnitude
    // moves half way from its smoothed value toward the block's. Any thread.
    [[nodiscard]] MeterReading analyse(std::span<const float> samples, double sampleRate);

    // The stereo frame of one left and one right block of fftSize()
    // samples; the smoothing is not touched. Any thread.
    [[nodiscard]] StereoFrame stereoFrame(std::span<const float> left, std::span<const float> right,
                                          double sampleRate);

    // The windowed half-spectrum of a block, scaled by 1/N, bin 0's
    // imaginary part 0, rounded to 32 bits as the readings are.
    [[nodiscard]] std::vector<std::complex<float>> halfSpectrum(std::span<const float> samples) const;

    // The periodic Blackman window the blocks are multiplied by.
    [[nodiscard]] const std::vector<float> &window() const { return m_window; }

private:
    RealFft m_fft;
    std::vector<float> m_window;
    std::vector<float> m_smoothed;
    std::mutex m_lock;
};

} // namespace Tidemark
