#pragma once

#include <functional>

namespace Tessaline {

// The short sine chimes of the hold keys.
class HotkeyChime
{
public:
    struct Tone
    {
        double frequency = 0; // Hz
        double duration = 0;  // seconds
        double gain = 0;      // 0…1
        friend bool operator==(const Tone &, const Tone &) = default;
    };

    // The press and the release of a hold key.
    static constexpr Tone press{300, 0.09, 0.2};
    static constexpr Tone release{190, 0.09, 0.2};

    // Plays one chime without blocking the caller.
    void play(double frequency, double duration, double gain);
    void play(const Tone &tone) { play(tone.frequency, tone.duration, tone.gain); }

    // Where the tones go; absent: the chime is silent.
    std::function<void(const Tone &)> output;
};

} // namespace Tessaline
