#pragma once

#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QObject>

namespace Tessaline {

class Clock;

// The player of the onboarding's narration clips. It owns the level monitor
// that the notch's narration glow follows; the monitor is reset whenever
// playback stops.
class OnboardingNarrationPlayer : public QObject
{
    Q_OBJECT
public:
    explicit OnboardingNarrationPlayer(Clock &clock, QObject *parent = nullptr);
    ~OnboardingNarrationPlayer() override;

    [[nodiscard]] AudioLevelMonitor *levels() const { return m_levels; }

private:
    AudioLevelMonitor *m_levels;
};

} // namespace Tessaline
