#pragma once

#include "Tidemark/OrbFrame.h"
#include "Tidemark/SpectrumAnalyser.h"

#include <array>
#include <optional>
#include <vector>

// The voice engine's envelope follower. Once per drawn frame it is fed one
// raw measurement (a meter reading, a plain level, or silence) and then
// stepped: the step gates, smooths and animates the raw values into the
// VoiceInput the frame generators read (level, bands, spectrum and their
// softer twins, the drive and spin clocks, the stereo pan). Confined to the
// thread that draws; no locks.
namespace Tidemark {

struct FollowerConfig
{
    double sensitivity;   // carried for the caller, which feeds with it
    double threshold;     // gate of the level; bands and spectrum use 0.6 of it
    double attack;        // time constant (s) of a rising value
    double release;       // time constant (s) of a falling one; the bands use 1.15 of it
    double idle;          // depth of the idle breathing
    double driveGain;     // how much the level speeds the drive clock
    double calm;          // base calmness 0 to 1, slowing the t clock
    double rate;          // base speed of the clocks
    bool processing;      // thinking rather than listening or speaking
    std::optional<double> direction = std::nullopt;  // -1 left to +1 right
    double panSpeed = 1.0;                           // stiffness of the pan spring
};

class VoiceFollower
{
public:
    static constexpr std::size_t spectrumCount = 16;

    VoiceFollower() = default;

    [[nodiscard]] double clock() const { return m_clock; }
    [[nodiscard]] double t() const { return m_t; }
    [[nodiscard]] double drive() const { return m_drive; }

    // A meter reading, adapting the noise floors (rising over 8 s, falling at once).
    void read(const MeterReading &reading, double sensitivity, double dt);
    // A plain level 0 to 1, spread over made-up bands and spectrum.
    void readLevel(double level, double sensitivity);
    void readSilence();

    // One frame of `dt` seconds; `still` holds the clocks.
    VoiceInput step(double dt, const FollowerConfig &config, bool still);

    // The raw values of the last feed, for tests.
    [[nodiscard]] double rawLevel() const { return m_rawLevel; }
    [[nodiscard]] const std::array<double, 3> &rawBands() const { return m_rawBands; }
    [[nodiscard]] const std::array<double, spectrumCount> &rawSpectrum() const { return m_rawSpectrum; }
    [[nodiscard]] double heard() const { return m_heard; }

private:
    double m_clock = 0;
    double m_t = 0;
    double m_drive = 0;
    double m_level = 0;
    std::array<double, 3> m_bands{};
    std::array<double, spectrumCount> m_spectrum{};
    std::array<double, 19> m_floor = [] {
        std::array<double, 19> floors{};
        floors.fill(1.0);
        return floors;
    }();
    double m_heard = 0;
    double m_proc = 0;
    double m_spin = 0;
    double m_pan = 0;
    double m_panVel = 0;
    double m_rawLevel = 0;
    std::array<double, 3> m_rawBands{};
    std::array<double, spectrumCount> m_rawSpectrum{};
    VoiceInput m_out;
};

} // namespace Tidemark
