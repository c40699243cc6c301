#pragma once

#include "Platform/Haptics.h"

#include <QList>

#include <utility>

namespace Tessaline::Testing {

// Counts the haptic taps the application asks for.
class FakeHaptics final : public Platform::Haptics
{
public:
    QList<std::pair<Platform::HapticPattern, Platform::HapticPerformanceTime>> performed;

    void perform(Platform::HapticPattern pattern, Platform::HapticPerformanceTime time) override
    {
        performed.append({pattern, time});
    }
};

} // namespace Tessaline::Testing
