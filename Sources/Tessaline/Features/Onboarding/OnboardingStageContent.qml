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
    // What the welcome stage's logo is multiplied onto (a light stage's
    // backdrop); none: no logo.
    property Item backdrop: null
    // The presentation's frame that moves through its own fade (advance(),
    // back()); none: the onboarding moves at once.
    property var presentation: null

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

    // The welcome stage: the logo's animation on a light stage, the
    // sign-in, and the update card while the first run's update runs.
    Loader {
        active: stageView.stage === "welcome" && stageView.backdrop !== null
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 200
        sourceComponent: OnboardingOpeningLogoVideo { backdrop: stageView.backdrop }
    }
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
        OnboardingUpdateProgress {
            objectName: "updateProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            width: OnboardingStyle.progressCard.maximumWidth
            visible: stageView.account.isSignedIn && stageView.onboarding.updaterBusy
            onboarding: stageView.onboarding
            darkBackground: stageView.darkBackground
        }
    }

    // The name stage: first and last name, stored as typed.
    Column {
        visible: stageView.stage === "name"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 80
        spacing: 18

        OnboardingTextField {
            id: firstNameField
            objectName: "firstName"
            width: 420
            label: "First name"
            ink: stageView.ink
            text: stageView.onboarding.firstName
            onEdited: text => stageView.onboarding.firstName = text
            onVisibleChanged: if (visible) takeFocus()
        }
        OnboardingTextField {
            objectName: "lastName"
            width: 420
            label: "Last name"
            ink: stageView.ink
            text: stageView.onboarding.lastName
            onEdited: text => stageView.onboarding.lastName = text
        }
    }

    // The occupation, music-service and favourite-sports stages: the
    // choices, saved with the account.
    Loader {
        active: stageView.stage === "occupation" || stageView.stage === "musicPreference"
                || stageView.stage === "sportsPreference"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 180
        width: Math.min(OnboardingStyle.preferences.maximumWidth, stageView.width - 80)
        sourceComponent: OnboardingPreferenceChoices {
            objectName: "preferenceChoices"
            stage: stageView.stage
            account: stageView.account
            darkBackground: stageView.darkBackground
        }
    }

    // The app-connections stage: its heading.
    Loader {
        active: stageView.stage === "appConnections"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 160
        width: Math.min(OnboardingStyle.appConnections.maximumWidth, stageView.width - 80)
        sourceComponent: OnboardingAppConnections { darkBackground: stageView.darkBackground }
    }

    // The point-and-ask stage: the photograph to point at, the guide
    // circling it.
    Loader {
        active: stageView.stage === "pointAndAsk"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 190
        sourceComponent: PointAndAskPlant {
            objectName: "pointAndAskPlant"
            size: 300
            cornerRadius: 26
            guiding: true
        }
    }

    // The dictation practice: the field the dictated words land in.
    Loader {
        active: stageView.stage === "brackwelPractice" && !stageView.onboarding.isVoicePracticeBlocked
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 170
        width: Math.min(640, stageView.width - 80)
        height: 220
        sourceComponent: TrainingTextEditor {
            objectName: "dictationPractice"
            placeholder: "Hold your dictation key and speak"
            clock: stageView.onboarding.clock
            text: stageView.onboarding.practiceText
            onEdited: text => stageView.onboarding.practiceText = text
        }
    }

    // The rewrite practice: the text to select and have rewritten.
    Loader {
        active: stageView.stage === "selectionRewrite"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height / 2 - 170
        width: Math.min(640, stageView.width - 80)
        height: 220
        sourceComponent: TrainingTextEditor {
            objectName: "rewritePractice"
            clock: stageView.onboarding.clock
            selectAllOnFocus: true
            reportsSelection: true
            text: stageView.onboarding.rewritePracticeText
            onEdited: text => stageView.onboarding.rewritePracticeText = text
            onSelectionReported: (location, length, text) =>
                stageView.onboarding.updateRewritePracticeSelection(location, length, text)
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
            onClicked: stageView.presentation ? stageView.presentation.back() : stageView.onboarding.back()
        }
        OnboardingButton {
            objectName: "continue"
            width: 180
            visible: stageView.stage !== "welcome" || stageView.account.isSignedIn
            // The wizard's frame also says what the stage still needs.
            enabled: !(stageView.stage === "welcome" && stageView.onboarding.updaterBusy)
                     && !stageView.onboarding.isVoicePracticeBlocked
                     && (!stageView.presentation || stageView.presentation.canAdvance !== false)
            label: stageView.onboarding.isLastStage ? "Finish" : "Continue"
            fill: stageView.buttonFill
            ink: stageView.buttonInk
            onClicked: {
                if (stageView.presentation)
                    stageView.presentation.advance()
                else if (stageView.onboarding.isLastStage)
                    stageView.onboarding.finish()
                else
                    stageView.onboarding.advance()
            }
        }
    }
}
