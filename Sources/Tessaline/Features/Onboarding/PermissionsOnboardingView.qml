import QtQuick
import QtMultimedia
import Tessaline.Kit
import Tessaline.Widgets
import Tessaline.Onboarding

// What the open notch shows of its walkthrough. The launch splash: the logo
// fades in 0.6 s after it appears and its clip plays once, muted, from
// 0.32 s, held on its last frame; when the splash closes the logo fades out
// and shrinks. The splash never takes a click. The Google sign-in: the
// title, what signing in connects, the Google row with the connection's
// state, the last failure and "Continue with Google"; then, signed in, the
// account.
Item {
    id: view

    required property PermissionsOnboarding onboarding

    readonly property var style: OnboardingStyle.notchSignIn
    readonly property string stage: view.onboarding.stageName

    // The open notch's area under its housing, by stage.
    implicitHeight: stage === "googleSignIn" ? view.style.stageHeight
                  : stage === "done" ? view.style.doneHeight
                  : 62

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

    // The Google sign-in.
    component GoogleSignInFace: Column {
        id: face

        spacing: 0

        Row {
            height: view.style.titleHeight
            spacing: view.style.titleSpacing
            WidgetIconView { anchors.verticalCenter: parent.verticalCenter; iconName: "google"; size: view.style.titleMark }
            Text {
                objectName: "signInTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: view.style.title
                color: "white"
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(view.style.titleSize)
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Item { width: 1; height: view.style.detailSpacing }
        Text {
            objectName: "signInDetail"
            width: face.width
            height: view.style.detailHeight
            text: view.style.detail
            color: Qt.rgba(1, 1, 1, view.style.secondaryOpacity)
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(view.style.detailSize)
        }
        Item { width: 1; height: view.style.rowSpacing }
        // The Google row: the connection as it stands.
        Rectangle {
            objectName: "googleRow"
            width: face.width
            height: view.style.rowHeight
            radius: view.style.rowRadius
            color: Qt.rgba(1, 1, 1, view.style.rowFillOpacity)
            Accessible.role: Accessible.StaticText
            Accessible.name: view.style.rowTitle + ", " + view.onboarding.googleStatus

            WidgetIconView {
                id: rowMark
                anchors.left: parent.left
                anchors.leftMargin: view.style.rowInset
                anchors.verticalCenter: parent.verticalCenter
                iconName: "google"
                size: view.style.rowMark
            }
            Text {
                id: rowTitle
                anchors.left: rowMark.right
                anchors.leftMargin: view.style.rowSpacingInside
                anchors.verticalCenter: parent.verticalCenter
                text: view.style.rowTitle
                color: "white"
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(view.style.rowTitleSize)
                font.weight: Font.Medium
            }
            Text {
                objectName: "googleStatus"
                anchors.left: rowTitle.right
                anchors.leftMargin: view.style.rowSpacingInside
                anchors.right: parent.right
                anchors.rightMargin: view.style.rowInset
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
                text: view.onboarding.googleStatus
                color: Qt.rgba(1, 1, 1, view.onboarding.googleConnected ? 0.9 : view.style.secondaryOpacity)
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(view.style.statusSize)
            }
        }
        Item { width: 1; height: view.style.failureSpacing }
        // The last failure; its room is kept, so the button stays put.
        Text {
            objectName: "signInFailure"
            width: face.width
            height: view.style.failureHeight
            text: view.onboarding.googleFailure
            color: view.style.failureColor
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(view.style.failureSize)
        }
        Item { width: 1; height: view.style.buttonSpacing }
        Rectangle {
            objectName: "continueWithGoogle"
            width: face.width
            height: view.style.buttonHeight
            radius: view.style.buttonHeight / 2
            color: Qt.rgba(1, 1, 1, view.onboarding.isSigningIn ? view.style.busyButtonOpacity : 1)
            Accessible.role: Accessible.Button
            Accessible.name: view.onboarding.googleButtonTitle
            Accessible.onPressAction: view.onboarding.continueWithGoogle()

            Text {
                anchors.centerIn: parent
                text: view.onboarding.googleButtonTitle
                color: view.style.buttonInk
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(view.style.buttonTitleSize)
                font.weight: Font.DemiBold
            }
            MouseArea {
                anchors.fill: parent
                enabled: !view.onboarding.isSigningIn
                cursorShape: Qt.PointingHandCursor
                onClicked: view.onboarding.continueWithGoogle()
            }
        }
    }

    // Signed in: the check and the account.
    component SignedInFace: Item {
        Row {
            anchors.centerIn: parent
            spacing: view.style.doneSpacing

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: view.style.badgeSize
                height: width
                radius: width / 2
                color: Qt.rgba(1, 1, 1, view.style.rowFillOpacity)
                Text {
                    anchors.centerIn: parent
                    text: Symbols.glyph("checkmark")
                    color: "white"
                    font.family: Symbols.family
                    font.pointSize: Fonts.points(view.style.badgeSymbolSize)
                    Accessible.ignored: true
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "signedInTitle"
                    text: view.style.doneTitle
                    color: "white"
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(view.style.doneTitleSize)
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "signedInLine"
                    text: view.onboarding.signedInLine
                    color: Qt.rgba(1, 1, 1, view.style.secondaryOpacity)
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(view.style.statusSize)
                }
            }
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: view.stage === "googleSignIn" ? googleSignIn
                       : view.stage === "done" ? signedIn
                       : splash
    }
    Component {
        id: splash
        SplashLogoView {
            source: view.onboarding.launchLogoClip
            isClosing: view.onboarding.launchSplashPlaybackFinished
            onFinished: view.onboarding.splashPlaybackDidFinish()
        }
    }
    Component { id: googleSignIn; GoogleSignInFace {} }
    Component { id: signedIn; SignedInFace {} }
}
