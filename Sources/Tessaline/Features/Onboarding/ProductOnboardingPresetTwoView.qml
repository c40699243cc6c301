import QtQuick
import Tessaline.Motion
import Tessaline.Onboarding

// The narrated full-screen presentation: the drifting wallpaper, the
// black layer over it, and the stage in the middle, faded, scaled and
// shifted as the frame (PresetTwoPresentation) says.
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

    color: "black"

    PresetTwoPresentation {
        id: frame
        onboarding: presentation.onboarding
        music: presentation.music
        input: presentation.input
        window: presentation.Window.window
        reduceMotion: ReduceMotion.enabled
        reduceTransparency: ReduceTransparency.enabled
        managed: presentation.managed
        voiceReady: presentation.dictationSetup ? presentation.dictationSetup.isReady : true
    }

    Component.onCompleted: frame.appear()
    Component.onDestruction: frame.disappear()

    // What lies beneath the stage: the welcome's logo is screened onto it.
    Item {
        id: beneathStage
        anchors.fill: parent

        OnboardingWallpaper {
            anchors.fill: parent
            animates: presentation.onboarding.isPresented
        }

        // The black layer swallows every click on the background.
        Rectangle {
            id: dimming
            objectName: "presetTwoDimming"
            anchors.fill: parent
            color: "black"
            opacity: 0
            MouseArea { anchors.fill: parent }
            NumberAnimation { id: dimAnimation; target: dimming; property: "opacity" }
            function follow() {
                dimAnimation.stop()
                if (frame.dimDuration <= 0) {
                    opacity = frame.dimOpacity
                    return
                }
                dimAnimation.to = frame.dimOpacity
                dimAnimation.duration = frame.dimDuration * 1000
                dimAnimation.easing.type = frame.dimEasing
                dimAnimation.start()
            }
            Connections { target: frame; function onDimChanged() { dimming.follow() } }
            Component.onCompleted: follow()
        }
    }

    Item {
        id: stage
        objectName: "presetTwoStage"
        anchors.fill: parent
        opacity: 0
        scale: frame.reduceMotion ? 1 : 0.975
        property real offset: frame.reduceMotion ? 0 : 12
        transform: Translate { y: stage.offset }

        ParallelAnimation {
            id: contentAnimation
            NumberAnimation { id: fadeTo; target: stage; property: "opacity" }
            NumberAnimation { id: scaleTo; target: stage; property: "scale" }
            NumberAnimation { id: shiftTo; target: stage; property: "offset" }
        }
        function follow() {
            contentAnimation.stop()
            if (frame.contentDuration <= 0) {
                opacity = frame.contentOpacity
                scale = frame.contentScale
                offset = frame.contentOffset
                return
            }
            for (const animation of [fadeTo, scaleTo, shiftTo]) {
                animation.duration = frame.contentDuration * 1000
                animation.easing.type = frame.contentEasing
            }
            fadeTo.to = frame.contentOpacity
            scaleTo.to = frame.contentScale
            shiftTo.to = frame.contentOffset
            contentAnimation.start()
        }
        Connections { target: frame; function onContentChanged() { stage.follow() } }
        Component.onCompleted: follow()

        PresetTwoStageContent {
            anchors.fill: parent
            onboarding: presentation.onboarding
            account: presentation.auth
            frame: frame
            dictationSetup: presentation.dictationSetup
            input: presentation.input
            backdrop: beneathStage
        }
    }

    OnboardingCancelButton {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 30
        anchors.rightMargin: 36
        visible: frame.showsCancelButton
        darkBackground: true
        onActivated: presentation.onboarding.dismissReplay()
    }
}
