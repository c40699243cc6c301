#pragma once

#include "Platform/GlobalInput.h"

namespace Tessaline::Platform {

// Hold keys that Tessaline takes for itself: while one is held here, no
// application receives it when it is pressed, and the global input still
// reports it. Only keys that are no modifier of the desktop's shortcuts are
// ever taken (the Menu key, which stands in for the function key): Ctrl,
// Alt, Shift and Super keep reaching every application. Main thread.
class KeyGrab
{
public:
    virtual ~KeyGrab() = default;
    // Takes the keys of `keys` that can be taken and gives back the others.
    virtual void setHeld(ModifierKeys keys) = 0;
    // The keys taken now.
    [[nodiscard]] virtual ModifierKeys held() const = 0;
};

} // namespace Tessaline::Platform
