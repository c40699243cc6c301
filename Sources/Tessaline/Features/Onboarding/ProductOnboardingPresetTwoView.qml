import QtQuick
import Tessaline.Onboarding

// The narrated full-screen presentation: black, the stage in the middle,
// the music under the narration.
Rectangle {
    id: presentation

    required property var onboarding
    property var conversation: null
    property var rare: null
    property var managed: null
    required property OnboardingAccount auth
    property var dictationSetup: null
    property OnboardingMusicPlayer music: null

    color: "black"

    Component.onCompleted: if (music && onboarding.isPresented) music.start()
    Connections {
        target: presentation.onboarding
        function onStageChanged() {
            if (presentation.music) {
                presentation.music.setDucked(false)
                presentation.music.start()
            }
        }
        function onIsPresentedChanged() {
            if (!presentation.onboarding.isPresented && presentation.music)
                presentation.music.stop()
        }
    }

    OnboardingStageContent {
        anchors.fill: parent
        onboarding: presentation.onboarding
        account: presentation.auth
        darkBackground: true
    }

    OnboardingCancelButton {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 28
        visible: presentation.onboarding.isReplay
        darkBackground: true
        onActivated: presentation.onboarding.dismissReplay()
    }
}
