import QtQuick
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Onboarding

// The windowed wizard: the stage on the kit's light backdrop, the
// progress row over it and the music button in the corner, as the frame
// (PresetOnePresentation) says.
Rectangle {
    id: presentation

    required property var onboarding
    property var conversation: null
    property var rare: null
    property var managed: null
    required property OnboardingAccount auth
    property var dictationSetup: null
    property OnboardingMusicPlayer music: null
    // The desktop's keys, which the frame's key probe watches.
    property var input: null
    readonly property alias frame: frame

    color: "white"

    PresetOnePresentation {
        id: frame
        onboarding: presentation.onboarding
        music: presentation.music
        input: presentation.input
        window: presentation.Window.window
        reduceMotion: ReduceMotion.enabled
        voiceReady: presentation.dictationSetup ? presentation.dictationSetup.isReady : true
        managed: presentation.managed
    }

    Component.onCompleted: frame.appear()
    Component.onDestruction: frame.disappear()

    // The page beneath the stage: the window's white under the kit's
    // translucent backdrop. The welcome's logo is multiplied onto it whole
    // (the backdrop alone is only 48 % opaque, which would pale the logo).
    Rectangle {
        id: page
        anchors.fill: parent
        color: presentation.color

        OnboardingBackdrop {
            id: backdrop
            objectName: "onboardingBackdrop"
            anchors.fill: parent
        }
    }

    // The progress row, on every stage past the welcome.
    Row {
        id: progressRow
        objectName: "wizardProgress"
        visible: frame.showsProgress
        anchors.top: parent.top
        anchors.topMargin: 35
        anchors.left: parent.left
        anchors.leftMargin: 72
        spacing: 28
        Accessible.name: "Onboarding progress"
        Accessible.description: frame.progressAccessibleValue
        FlowingProgressBar {
            anchors.verticalCenter: parent.verticalCenter
            width: presentation.width - 72 - frame.progressTrailingPadding - 44 - progressRow.spacing
            height: 8
            progress: frame.progress
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            horizontalAlignment: Text.AlignRight
            text: frame.progressLabel
            color: OnboardingStyle.secondary
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }

    PresetOneStageContent {
        anchors.fill: parent
        onboarding: presentation.onboarding
        account: presentation.auth
        frame: frame
        dictationSetup: presentation.dictationSetup
        input: presentation.input
        backdrop: page
    }


    // The background music's switch.
    Rectangle {
        objectName: "wizardMusicButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 36
        anchors.bottomMargin: 26
        width: 42
        height: 42
        radius: 12
        color: musicArea.containsMouse ? Qt.rgba(0, 0, 0, 0.08) : Qt.rgba(0, 0, 0, 0.04)
        Accessible.role: Accessible.Button
        Accessible.name: frame.musicLabel
        Text {
            anchors.centerIn: parent
            text: Symbols.glyph(frame.musicSymbol)
            font.family: Symbols.family
            color: OnboardingStyle.secondary
            font.pixelSize: 16
        }
        MouseArea {
            id: musicArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: frame.toggleMusic()
        }
    }

    OnboardingCancelButton {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 26
        anchors.rightMargin: 36
        visible: frame.showsCancelButton
        darkBackground: false
        onActivated: presentation.onboarding.dismissReplay()
    }
}
