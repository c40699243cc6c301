import QtQuick
import Tessaline.Onboarding

// The onboarding window's content: the presentation of the onboarding's
// preset, given what it needs.
Item {
    id: root

    // The onboarding model.
    required property var onboarding
    // The conversation, the dictation, the managed integrations and the
    // account, observed by the presentations.
    property var conversation: null
    property var rare: null
    property var managed: null
    required property OnboardingAccount auth
    // The voice models' preparation, the music under the narration.
    property var dictationSetup: null
    property OnboardingMusicPlayer music: null
    // The desktop's keys, for the presentation's key probe.
    property var input: null

    // The dictation practice waits for the voice models: they start
    // preparing with the onboarding.
    Component.onCompleted: if (dictationSetup) dictationSetup.prepare()

    Loader {
        id: presetContent
        objectName: "presetContent"
        anchors.fill: parent
        sourceComponent: root.onboarding.presetName === "preset-2" ? presetTwo : presetOne
    }

    Component {
        id: presetTwo
        ProductOnboardingPresetTwoView {
            onboarding: root.onboarding
            conversation: root.conversation
            rare: root.rare
            managed: root.managed
            auth: root.auth
            dictationSetup: root.dictationSetup
            music: root.music
            input: root.input
        }
    }
    Component {
        id: presetOne
        ProductOnboardingPresetOneView {
            onboarding: root.onboarding
            conversation: root.conversation
            rare: root.rare
            managed: root.managed
            auth: root.auth
            dictationSetup: root.dictationSetup
            music: root.music
            input: root.input
        }
    }
}
