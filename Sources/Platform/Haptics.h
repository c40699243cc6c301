#pragma once

namespace Tessaline::Platform {

// Haptic feedback on a trackpad that can give it.
enum class HapticPattern {
    generic,
    alignment,
    levelChange,
};

enum class HapticPerformanceTime {
    defaultTime,
    now,
    drawCompleted,
};

class Haptics
{
public:
    virtual ~Haptics() = default;
    virtual void perform(HapticPattern pattern, HapticPerformanceTime time) = 0;
};

} // namespace Tessaline::Platform
