#pragma once

#include <functional>
#include <memory>

namespace Tessaline {

class HotkeyChimePlayback;

// The short chimes of the hold keys: a press tone and a release tone.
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

    // The tones play through `playback` from now on.
    void setPlayback(std::shared_ptr<HotkeyChimePlayback> playback);
    [[nodiscard]] HotkeyChimePlayback *playback() const { return m_playback.get(); }

    // Where the tones go (the playback's, once set); absent: the chime is
    // silent.
    std::function<void(const Tone &)> output;

private:
    std::shared_ptr<HotkeyChimePlayback> m_playback;
};

} // namespace Tessaline
