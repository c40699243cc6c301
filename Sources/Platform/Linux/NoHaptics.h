#pragma once

#include "Platform/Haptics.h"

namespace Tessaline::Platform {

// Linux desktops have no haptic trackpads to speak to: feedback is dropped.
class NoHaptics final : public Haptics
{
public:
    void perform(HapticPattern, HapticPerformanceTime) override {}
};

} // namespace Tessaline::Platform
