import QtQuick
import Tessaline.Onboarding

// The update card: what the onboarding's silent update is doing, as the
// onboarding model's `updateProgress` says, at most 360 wide.
OnboardingProgressCardView {
    property var onboarding
    card: onboarding ? onboarding.updateProgress : ({})
    rolls: !!card.rolls
}
