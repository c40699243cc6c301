#pragma once

#include <QJsonObject>
#include <QString>

#include <array>
#include <expected>
#include <vector>

// Cues to where a sound comes from, read from a left and a right block of a
// stereo input: which side is louder in the upper voice range, which leads
// in phase at low frequencies, and per band how loud and how alike the two
// channels are.
namespace Tidemark {

struct DirectionCues
{
    double level = 0;  // right over left in dB, 1000 to 4000 Hz; positive: the right is louder
    double phase = 0;  // phase lead of the right channel, 200 to 700 Hz, degrees -180 to 180

    friend bool operator==(const DirectionCues &, const DirectionCues &) = default;

    // {"level": …, "phase": …}.
    [[nodiscard]] QJsonObject toJson() const;
    // Both keys must be there and be numbers; other keys are ignored.
    [[nodiscard]] static std::expected<DirectionCues, QString> fromJson(const QJsonObject &object);
};

namespace StereoBands {
// Band edges in Hz; band b covers edges[b] <= f < edges[b + 1].
inline constexpr std::array<double, 14> level{150, 250, 400, 600, 800, 1000, 1300, 1700, 2200, 2800, 3500, 4500,
                                              6000, 9000};
inline constexpr std::array<double, 7> phase{150, 300, 500, 800, 1200, 1800, 2700};
// 13 level differences and 6 pairs of phase directions.
inline constexpr std::size_t featureCount = 25;
} // namespace StereoBands

struct StereoFrame
{
    DirectionCues cues;
    // 0 to 12: the level difference of each level band (dB, right over
    // left); 13 to 24: for each phase band the unit vector (x, y) of its
    // summed cross-spectrum.
    std::vector<double> features;
    double power = 0;                // both channels, 300 to 6000 Hz, dB
    std::vector<double> bandPower;   // both channels per level band, dB
    std::vector<double> coherence;   // per level band, 0 to 1

    friend bool operator==(const StereoFrame &, const StereoFrame &) = default;

    // The frame the swapped channels would give.
    void mirror();
};

} // namespace Tidemark
