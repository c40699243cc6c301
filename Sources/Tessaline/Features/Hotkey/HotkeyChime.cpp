#include "Tessaline/Features/Hotkey/HotkeyChime.h"

namespace Tessaline {

void HotkeyChime::play(double frequency, double duration, double gain)
{
    if (output)
        output(Tone{frequency, duration, gain});
}

} // namespace Tessaline
