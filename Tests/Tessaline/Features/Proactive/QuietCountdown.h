#pragma once

#include "Tessaline/Features/Proactive/ProactiveCardCountdown.h"

namespace Tessaline::Testing {

// Countdown hooks for a presentation that never counts a card down: no card
// is shown, nothing holds or pauses it, and its ends are dropped.
inline ProactiveCardCountdown::Hooks quietCountdown()
{
    return {.shownCardID = [] { return std::optional<QString>(); },
            .holds = [] { return false; },
            .paused = [] { return false; },
            .settled = [](const ProactiveCandidate &) {},
            .expired = [](const ProactiveCandidate &) {},
            .changed = [] {}};
}

} // namespace Tessaline::Testing
