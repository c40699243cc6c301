import QtQuick
import Tessaline.Kit
import Tessaline.Onboarding

// One stage of the onboarding with its controls: the stage's title, what
// the stage asks of the user (the sign-in on welcome, the name fields, the
// permission paragraph, the screen-access request), and Back / Continue
// (Finish on the last stage). The stage's narration plays when it is shown.
Item {
    id: stageView

    required property var onboarding
    required property OnboardingAccount account
    property bool darkBackground: true

    readonly property string stage: onboarding ? onboarding.stageName : ""
    readonly property color ink: darkBackground ? "#ffffff" : "#1d1d1f"
    readonly property color faintInk: darkBackground ? Qt.rgba(1, 1, 1, 0.6) : Qt.rgba(0, 0, 0, 0.55)
    readonly property color buttonFill: darkBackground ? "#ffffff" : "#1d1d1f"
    readonly property color buttonInk: darkBackground ? "#000000" : "#ffffff"

    function title(stage) {
        switch (stage) {
        case "welcome": return "Welcome to Tessaline"
        case "name": return "What should I call you?"
        case "occupation": return "What do you do?"
        case "musicPreference": return "What do you listen to?"
        case "sportsPreference": return "Which sports do you follow?"
        case "language": return "Which language do you speak?"
        case "access": return "Let me help you everywhere"
        case "assistantHotkey": return "Your assistant key"
        case "email": return "Your mail"
        case "calendar": return "Your calendar"
        case "assistantDemo": return "Ask me anything"
        case "screenAccess": return "Let me see your screen"
        case "pointAndAsk": return "Point and ask"
        case "appConnections": return "Connect your apps"
        case "brackwelIntro": return "Dictate anywhere"
        case "brackwelHotkey": return "Your dictation key"
        case "brackwelPractice": return "Try dictating"
        case "speed": return "Faster than typing"
        case "selectionRewrite": return "Rewrite a selection"
        case "screenGuide": return "I can guide you on screen"
        }
        return ""
    }

    function playNarration() {
        if (onboarding && onboarding.isPresented)
            onboarding.narration.play(onboarding.stageNarration)
    }

    onStageChanged: {
        playNarration()
        if (stage === "access" || stage === "screenAccess")
            onboarding.monitorAccess()
    }
    Component.onCompleted: {
        playNarration()
        if (stage === "access" || stage === "screenAccess")
            onboarding.monitorAccess()
    }

    Connections {
        target: stageView.account
        function onIsSignedInChanged() { stageView.onboarding.updateAfterSignInIfNeeded(stageView.account.isSignedIn) }
    }

    Text {
        id: heading
        objectName: "stageTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 260
        text: stageView.title(stageView.stage)
        color: stageView.ink
        font.family: Fonts.roundedFamily
        font.pointSize: Fonts.points(40)
        font.weight: Font.DemiBold
    }

    // The welcome stage: the sign-in.
    Column {
        visible: stageView.stage === "welcome"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 40
        spacing: 16

        OnboardingButton {
            objectName: "continueWithGoogle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 320
            visible: !stageView.account.isSignedIn
            label: stageView.account.isSigningIn ? "Signing in…" : "Continue with Google"
            enabled: !stageView.account.isSigningIn
            fill: stageView.buttonFill
            ink: stageView.buttonInk
            onClicked: stageView.account.continueWithGoogle()
        }
        Text {
            objectName: "signInFailure"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 520
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: text.length > 0 && !stageView.account.isSignedIn
            text: stageView.account.failureMessage
            color: "#ff6b5e"
            font.family: Fonts.roundedFamily
            font.pointSize: Fonts.points(15)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: stageView.account.isSignedIn && stageView.onboarding.updaterBusy
            text: "Checking for updates…"
            color: stageView.faintInk
            font.family: Fonts.roundedFamily
            font.pointSize: Fonts.points(15)
        }
    }

    // The name stage: first and last name, stored as typed.
    Column {
        visible: stageView.stage === "name"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 60
        spacing: 18

        OnboardingTextField {
            id: firstNameField
            objectName: "firstName"
            width: 420
            placeholder: "First name"
            ink: stageView.ink
            faintInk: stageView.faintInk
            initialText: stageView.onboarding.firstName
            onEdited: text => stageView.onboarding.firstName = text
            onVisibleChanged: if (visible) takeFocus()
        }
        OnboardingTextField {
            objectName: "lastName"
            width: 420
            placeholder: "Last name"
            ink: stageView.ink
            faintInk: stageView.faintInk
            initialText: stageView.onboarding.lastName
            onEdited: text => stageView.onboarding.lastName = text
        }
    }

    // The access stage: the narrated paragraph whose buttons ask.
    Loader {
        active: stageView.stage === "access"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 160
        width: Math.min(900, stageView.width - 80)
        sourceComponent: OnboardingPermissionParagraph {
            width: Math.min(900, stageView.width - 80)
            darkBackground: stageView.darkBackground
            access: stageView.onboarding.access
            highlightedPermission: stageView.onboarding.narration.highlightedPermission
            narrationTime: stageView.onboarding.narration.permissionNarrationTime >= 0
                           ? stageView.onboarding.narration.permissionNarrationTime : undefined
            onRequest: kinds => stageView.onboarding.request(kinds)
        }
    }

    // The screen-access stage: one request.
    OnboardingButton {
        objectName: "requestScreenAccess"
        visible: stageView.stage === "screenAccess"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 40
        width: 320
        readonly property bool granted: stageView.onboarding.access["screenRecording"] === "granted"
        label: granted ? "Screen access allowed" : "Allow screen access"
        enabled: !granted
        fill: stageView.buttonFill
        ink: stageView.buttonInk
        onClicked: stageView.onboarding.request(["screenRecording"])
    }

    Text {
        visible: stageView.onboarding.isVoicePracticeBlocked
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 40
        text: "Preparing local voice models…"
        color: stageView.faintInk
        font.family: Fonts.roundedFamily
        font.pointSize: Fonts.points(17)
    }

    // Back and Continue, under everything.
    Row {
        id: navigation
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 + 300
        spacing: 40

        OnboardingButton {
            objectName: "back"
            width: 180
            visible: stageView.onboarding.stagePosition > 0
            label: "Back"
            fill: "transparent"
            ink: stageView.ink
            outline: stageView.faintInk
            onClicked: stageView.onboarding.back()
        }
        OnboardingButton {
            objectName: "continue"
            width: 180
            visible: stageView.stage !== "welcome" || stageView.account.isSignedIn
            enabled: !(stageView.stage === "welcome" && stageView.onboarding.updaterBusy)
                     && !stageView.onboarding.isVoicePracticeBlocked
            label: stageView.onboarding.isLastStage ? "Finish" : "Continue"
            fill: stageView.buttonFill
            ink: stageView.buttonInk
            onClicked: {
                if (stageView.onboarding.isLastStage)
                    stageView.onboarding.finish()
                else
                    stageView.onboarding.advance()
            }
        }
    }
}
