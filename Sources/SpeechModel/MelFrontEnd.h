#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Tessaline::SpeechModel {

// The log-mel features a checkpoint's encoder was trained on, computed as its
// preprocessor computes them at inference: no dither, pre-emphasis, a
// centred short-time Fourier transform over zero padding with the
// checkpoint's own window (shorter than the transform, centred in it), the
// power spectrum through the checkpoint's own filterbank, the log with its
// guard added, and each feature normalised over the valid frames (mean, and
// the standard deviation with N − 1 plus a small constant). There is one
// valid frame fewer than the transform gives: the last, centred past the
// end, is left out.
struct MelSettings
{
    int nFft = 512;
    int hop = 160;
    int features = 128;
    double preemphasis = 0.97; // 0: none
    double logGuard = 0x1p-24;
    bool logGuardClamp = false; // max(x, guard) instead of x + guard
    bool log = true;
    double magnitudePower = 2.0;
    enum class Normalisation { perFeature, allFeatures, none };
    Normalisation normalisation = Normalisation::perFeature;
};

class MelFrontEnd
{
public:
    // `window`: the analysis window (at most nFft samples); `filterbank`:
    // [features][nFft / 2 + 1].
    MelFrontEnd(MelSettings settings, std::vector<float> window, std::vector<float> filterbank);

    [[nodiscard]] const MelSettings &settings() const { return m_settings; }
    // Frames for `sampleCount` samples (what the encoder is told is valid).
    [[nodiscard]] std::int64_t validFrames(std::int64_t sampleCount) const;
    // The features of 16 kHz mono samples, [frame][feature], valid frames only.
    [[nodiscard]] std::vector<float> compute(std::span<const float> samples) const;
    // One frame's log-mel values before any normalisation, from the nFft
    // pre-emphasised samples centred on it.
    void frameFeatures(const double *frame, double *features) const;

private:
    void powerSpectrum(const double *frame, double *power) const;

    MelSettings m_settings;
    std::vector<double> m_window;     // nFft, the window centred with zeros around it
    std::vector<float> m_filterbank;  // [features][bins]
    std::vector<double> m_cos, m_sin; // the transform's twiddles
    std::vector<int> m_bitReverse;
};

} // namespace Tessaline::SpeechModel

namespace Tessaline::SpeechModel {

// The same features computed as the samples arrive, for a front end that
// normalises nothing (a normalisation needs the whole utterance). Frame t is
// centred on sample hop · t and reads nFft / 2 samples either side, so it is
// given once the samples up to hop · t + nFft / 2 are in: 16 ms after its
// centre. finish() gives the frames whose windows reach past the end, over
// zeros as the whole utterance's transform pads it; the frames of a stream
// are then exactly compute()'s over all its samples.
class MelStream
{
public:
    explicit MelStream(const MelFrontEnd &frontEnd);

    void reset();
    // Takes the next samples; returns the frames they complete, [frame][feature].
    [[nodiscard]] std::vector<float> push(std::span<const float> samples);
    // The stream's last frames, up to its valid count; the stream then takes
    // no more samples until reset.
    [[nodiscard]] std::vector<float> finish();
    [[nodiscard]] std::int64_t framesGiven() const { return m_next; }
    [[nodiscard]] std::int64_t samplesTaken() const { return m_taken; }

private:
    // Frames m_next … count − 1, appended to `out`.
    void giveFrames(std::int64_t count, std::vector<float> &out);

    const MelFrontEnd &m_frontEnd;
    std::vector<double> m_signal; // pre-emphasised samples from m_base on
    std::int64_t m_base = 0;
    std::int64_t m_taken = 0;
    std::int64_t m_next = 0;      // the next frame to give
    float m_previous = 0.0f;      // the last sample, for the pre-emphasis
    bool m_finished = false;
};

} // namespace Tessaline::SpeechModel
