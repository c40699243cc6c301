import QtQuick
import Tessaline.Onboarding

// The windowed wizard: the stage on the kit's light backdrop.
Rectangle {
    id: presentation

    required property var onboarding
    property var conversation: null
    property var rare: null
    property var managed: null
    required property OnboardingAccount auth

    color: "white"

    OnboardingBackdrop {
        id: backdrop
        objectName: "onboardingBackdrop"
        anchors.fill: parent
    }
    OnboardingStageContent {
        anchors.fill: parent
        onboarding: presentation.onboarding
        account: presentation.auth
        darkBackground: false
        backdrop: backdrop
    }

    OnboardingCancelButton {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 20
        visible: presentation.onboarding.isReplay
        darkBackground: false
        onActivated: presentation.onboarding.dismissReplay()
    }
}
