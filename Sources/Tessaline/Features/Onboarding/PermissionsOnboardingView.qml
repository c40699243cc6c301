import QtQuick
import QtMultimedia
import Tessaline.Onboarding

// The launch splash in the open notch: the logo fades in 0.6 s after it
// appears and its clip plays once, muted, from 0.32 s, held on its last
// frame; when the splash closes the logo fades out and shrinks. The splash
// never takes a click.
Item {
    id: view

    required property PermissionsOnboarding onboarding

    // The open notch's splash area, under its housing.
    implicitHeight: 62

    // The logo with its fade-in, its closing and the clip's playback.
    component SplashLogoView: Item {
        id: logo

        property bool isClosing: false
        property url source
        property bool isReadyToPlay: false
        property bool isPrepared: false
        signal finished()

        readonly property bool shouldPlay: isReadyToPlay && !isClosing

        clip: true
        enabled: false
        opacity: isReadyToPlay && !isClosing ? 1 : 0
        scale: isClosing ? 0.9 : 1
        transform: Translate { y: -6 }
        Accessible.role: Accessible.Graphic
        Accessible.name: "Tessaline"

        Behavior on opacity {
            NumberAnimation {
                duration: logo.isClosing ? 420 : 180
                easing.type: logo.isClosing ? Easing.OutQuad : Easing.InQuad
            }
        }
        Behavior on scale { NumberAnimation { duration: 420; easing.type: Easing.OutQuad } }

        onShouldPlayChanged: {
            if (!isPrepared)
                return
            if (shouldPlay)
                player.play()
            else
                player.pause()
        }

        Component.onCompleted: {
            if (source.toString().length === 0) {
                // No clip: the splash ends on the next turn.
                Qt.callLater(logo.finished)
                return
            }
            player.source = source
            fadeIn.closingAtAppearance = isClosing
            fadeIn.start()
        }

        Timer {
            id: fadeIn
            property bool closingAtAppearance: false
            interval: 600
            onTriggered: if (!closingAtAppearance && !logo.isClosing) logo.isReadyToPlay = true
        }

        MediaPlayer {
            id: player
            videoOutput: video
            onMediaStatusChanged: {
                if (mediaStatus === MediaPlayer.LoadedMedia && !logo.isPrepared) {
                    player.setPosition(320)
                    logo.isPrepared = true
                    if (logo.shouldPlay)
                        player.play()
                } else if (mediaStatus === MediaPlayer.EndOfMedia) {
                    logo.finished()
                } else if (mediaStatus === MediaPlayer.InvalidMedia) {
                    Qt.callLater(logo.finished)
                }
            }
            onErrorOccurred: Qt.callLater(logo.finished)
        }

        VideoOutput {
            id: video
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectCrop
        }
    }

    SplashLogoView {
        anchors.fill: parent
        source: view.onboarding.launchLogoClip
        isClosing: view.onboarding.launchSplashPlaybackFinished
        onFinished: view.onboarding.splashPlaybackDidFinish()
    }
}
