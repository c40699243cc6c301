import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Settings
import Tessaline.Widgets
import Tessaline.Onboarding

// The wizard's welcome screen: the logo, the sign-in or the signed-in card
// with the update, "Need help?" and the terms in the corners.
Item {
    id: welcome

    required property var onboarding
    required property OnboardingAccount account
    required property PresetOnePresentation frame
    // What the logo is multiplied onto.
    property Item backdrop: null

    readonly property string phase: welcome.onboarding.updaterPhase
    Column {
        anchors.centerIn: parent
        spacing: 16
        Loader {
            active: welcome.backdrop !== null
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: OnboardingOpeningLogoVideo { backdrop: welcome.backdrop }
        }
        PresetOneSubtitle {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Write faster in every app with Brackwel."
            bottomPadding: 20
        }
        OnboardingGlassButtonStyle {
            objectName: "continueWithGoogle"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !welcome.account.isSignedIn
            width: 430
            height: 52
            cornerRadius: 12
            prominent: false
            enabled: !welcome.account.isSigningIn
            Accessible.name: googleTitle.text
            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 10
                    WidgetIconView { anchors.verticalCenter: parent.verticalCenter; iconName: "google"; size: 20 }
                    Text {
                        id: googleTitle
                        objectName: "googleTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: welcome.account.isSigningIn ? "Signing in…" : "Continue with Google"
                        color: OnboardingStyle.ink
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(15)
                        font.weight: Font.DemiBold
                    }
                }
            }
            onClicked: welcome.account.continueWithGoogle()
        }
        Text {
            objectName: "signInFailure"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 430
            visible: !welcome.account.isSignedIn && text.length > 0
            text: welcome.account.failureMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: "red"
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12)
        }
        // The signed-in card.
        Item {
            objectName: "signedInCard"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: welcome.account.isSignedIn
            width: 430
            height: 60
            RectangularGlow {
                anchors.fill: parent
                anchors.topMargin: 8
                anchors.bottomMargin: -8
                glowRadius: 18
                cornerRadius: 12 + glowRadius
                color: Qt.rgba(OnboardingStyle.blue.r, OnboardingStyle.blue.g, OnboardingStyle.blue.b, 0.09)
            }
            ContinuousRectangle { anchors.fill: parent; radius: 12; color: Qt.rgba(1, 1, 1, 0.3) }
            Rectangle { anchors.fill: parent; radius: 12; color: "transparent"; border.color: Qt.rgba(1, 1, 1, 0.78) }
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 15
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Rectangle {
                    width: 30; height: 30; radius: 15
                    color: Qt.rgba(OnboardingStyle.blue.r, OnboardingStyle.blue.g, OnboardingStyle.blue.b, 0.1)
                    Text {
                        anchors.centerIn: parent
                        text: Symbols.glyph("checkmark")
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(12)
                        font.bold: true
                        color: OnboardingStyle.blue
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        text: "Signed in"
                        color: OnboardingStyle.ink
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(13)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "accountLine"
                        text: welcome.account.accountLine
                        textFormat: Text.PlainText
                        color: OnboardingStyle.secondary
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(11)
                        font.weight: OnboardingStyle.lightPageThinWeight(11)
                    }
                }
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 15
                anchors.verticalCenter: parent.verticalCenter
                text: Symbols.glyph("chevron.down")
                font.family: Symbols.family
                font.pointSize: Fonts.points(11)
                color: OnboardingStyle.secondary
            }
        }
        OnboardingUpdateProgress {
            objectName: "updateProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 430
            topPadding: 8
            visible: opacity > 0
            opacity: welcome.account.isSignedIn && (parent.parent.phase === "downloading" || parent.parent.phase === "installing") ? 1 : 0
            Behavior on opacity { enabled: !welcome.frame.reduceMotion; NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
            onboarding: welcome.onboarding
            darkBackground: false
        }
        PrimaryOnboardingButton {
            objectName: "continue"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: welcome.account.isSignedIn && parent.parent.phase !== "downloading" && parent.parent.phase !== "installing"
            width: 430
            title: parent.parent.phase === "checking" ? "Checking for updates…" : "Continue"
            symbol: parent.parent.phase === "checking" ? "" : "arrow.right"
            enabled: parent.parent.phase !== "checking"
            onClicked: welcome.frame.advance()
        }
    }
    // "Need help?" in the top-right corner (no help address is set).
    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 30
        anchors.rightMargin: 34
        spacing: 5
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Symbols.glyph("questionmark.circle")
            font.family: Symbols.family
            font.pointSize: Fonts.points(12)
            color: OnboardingStyle.secondary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Need help?"
            color: OnboardingStyle.secondary
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12)
            font.weight: Font.Medium
        }
    }
    // The terms in the bottom-left corner; its two links open their
    // pages in the desktop's browser.
    Text {
        objectName: "terms"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: 34
        anchors.bottomMargin: 28
        text: welcome.frame.termsSentence
        textFormat: Text.StyledText
        linkColor: OnboardingStyle.secondary
        onLinkActivated: link => welcome.frame.openTermsLink(link)
        color: OnboardingStyle.secondary
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(11)
        HoverHandler { cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor }
    }
}
