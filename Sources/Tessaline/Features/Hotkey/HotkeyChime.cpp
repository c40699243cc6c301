#include "Tessaline/Features/Hotkey/HotkeyChime.h"

#include "Tessaline/Features/Hotkey/HotkeyChimePlayback.h"

namespace Tessaline {

void HotkeyChime::play(double frequency, double duration, double gain)
{
    if (output)
        output(Tone{frequency, duration, gain});
}

void HotkeyChime::setPlayback(std::shared_ptr<HotkeyChimePlayback> playback)
{
    m_playback = std::move(playback);
    if (!m_playback) {
        output = nullptr;
        return;
    }
    output = [playback = m_playback.get()](const Tone &tone) {
        playback->play(tone.frequency, tone.duration, float(tone.gain));
    };
}

} // namespace Tessaline
