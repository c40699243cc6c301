#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"

namespace Tessaline {

OnboardingNarrationPlayer::OnboardingNarrationPlayer(Clock &clock, QObject *parent)
    : QObject(parent), m_levels(new AudioLevelMonitor(clock, this))
{
}

OnboardingNarrationPlayer::~OnboardingNarrationPlayer() = default;

} // namespace Tessaline
