import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Settings
import Tessaline.Onboarding

// The narrated presentation's stage screens, one per screen its frame
// names for the stage (PresetTwoPresentation.stageView), in white on the
// dimmed wallpaper. Every move goes through the frame: Back and Continue,
// the rewrite nudge's Try and skip.
Item {
    id: screens

    required property var onboarding
    required property OnboardingAccount account
    required property PresetTwoPresentation frame
    property var dictationSetup: null
    property var input: null
    // What the welcome's logo is screened onto: the dimmed wallpaper.
    property Item backdrop: null

    readonly property string screen: frame.stageView
    readonly property bool held: frame.keyProbe ? frame.keyProbe.isHeld : false
    readonly property string assistantKey: onboarding.selectedAssistantHotkeyName
    readonly property string dictationKey: onboarding.selectedHotkeyName
    readonly property bool voiceReady: dictationSetup ? dictationSetup.isReady : true

    function granted(kind) { return onboarding.access[kind] === "granted" }

    // The signed-in flag's task: the forced update after a first-run
    // sign-in, on the welcome stage.
    Connections {
        target: screens.account
        function onIsSignedInChanged() {
            if (screens.screen === "welcome")
                screens.onboarding.updateAfterSignInIfNeeded(screens.account.isSignedIn)
        }
    }
    onScreenChanged: enter()
    Component.onCompleted: enter()
    function enter() {
        if (screen === "welcome")
            onboarding.updateAfterSignInIfNeeded(account.isSignedIn)
        else if (screen === "access" || screen === "screenAccess")
            onboarding.monitorAccess()
        else if (screen === "calendar")
            onboarding.refreshAccess()
    }

    Loader {
        id: screenLoader
        objectName: "presetTwoScreen"
        anchors.fill: parent
        sourceComponent: {
            switch (screens.screen) {
            case "welcome": return welcomeStage
            case "name": return nameStage
            case "preference": return preferenceStage
            case "access": return accessStage
            case "hotkey": return hotkeyStage
            case "email": return emailStage
            case "calendar": return calendarStage
            case "assistantDemo": return assistantDemoStage
            case "screenAccess": return screenAccessStage
            case "pointAndAsk": return pointAndAskStage
            case "appConnections": return appConnectionsStage
            case "brackwelIntro": return brackwelIntroStage
            case "brackwelPractice": return brackwelPracticeStage
            case "speed": return speedStage
            case "selectionRewrite": return selectionRewriteStage
            case "rewritePracticeNudge": return rewritePracticeNudgeStage
            case "screenGuide": return screenGuideStage
            }
            return emptyStage
        }
    }

    Component { id: emptyStage; Item {} }

    Component {
        id: navigationRow
        PresetTwoNavigationRow {
            canContinue: screens.frame.canContinue
            continueTitle: screens.screen === "hotkey" ? "Yes" : "Continue"
            onBack: screens.frame.back()
            onProceed: screens.frame.advance()
        }
    }

    // Welcome: the logo over the action area, 92 above the bottom.
    Component {
        id: welcomeStage
        Item {
            // The logo's light over black, screened onto the dimmed
            // wallpaper so that its black vanishes.
            Item {
                objectName: "welcomeLogo"
                anchors.centerIn: parent
                width: 1120
                height: 630
                Accessible.role: Accessible.Animation
                Accessible.name: "Tessaline"
                OnboardingVideo {
                    id: logoClip
                    anchors.fill: parent
                    resourceName: "preset2-logo-alpha"
                    fileExtension: "mov"
                    loops: false
                    visible: !screens.backdrop
                }
                OnboardingBackdropBlend {
                    anchors.fill: parent
                    visible: !!screens.backdrop
                    source: logoClip
                    backdrop: screens.backdrop
                    mode: "screen"
                }
            }
            Item {
                id: actionArea
                objectName: "welcomeActions"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 92
                width: Math.max(signIn.implicitWidth, progress.width)
                height: 52
                readonly property string phase: screens.onboarding.updaterPhase
                PresetTwoButton {
                    id: signIn
                    objectName: screens.account.isSignedIn ? "continue" : "continueWithGoogle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    visible: !screens.account.isSignedIn || (actionArea.phase !== "downloading" && actionArea.phase !== "installing")
                    prominent: true
                    title: !screens.account.isSignedIn ? (screens.account.isSigningIn ? "Signing in…" : "Continue with Google")
                           : actionArea.phase === "checking" ? "Checking for updates…" : "Continue"
                    symbol: !screens.account.isSignedIn ? "g.circle.fill" : actionArea.phase === "checking" ? "" : "arrow.right"
                    enabled: !screens.account.isSignedIn ? !screens.account.isSigningIn : actionArea.phase !== "checking"
                    onClicked: screens.account.isSignedIn ? screens.frame.advance() : screens.account.continueWithGoogle()
                }
                OnboardingUpdateProgress {
                    id: progress
                    objectName: "updateProgress"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    width: OnboardingStyle.progressCard.maximumWidth
                    visible: opacity > 0
                    opacity: screens.account.isSignedIn && (actionArea.phase === "downloading" || actionArea.phase === "installing") ? 1 : 0
                    Behavior on opacity { enabled: !screens.frame.reduceMotion; NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
                    onboarding: screens.onboarding
                    darkBackground: true
                }
            }
        }
    }

    Component {
        id: nameStage
        PresetTwoCenteredStage {
            title: "Tell me your name."
            content: Column {
                width: 390
                spacing: 12
                PresetTwoTextField {
                    objectName: "firstName"
                    width: parent.width
                    placeholder: "First name"
                    text: screens.onboarding.firstName
                    onEdited: text => screens.onboarding.firstName = text
                    Component.onCompleted: takeFocus()
                }
                PresetTwoTextField {
                    objectName: "lastName"
                    width: parent.width
                    placeholder: "Last name"
                    text: screens.onboarding.lastName
                    onEdited: text => screens.onboarding.lastName = text
                }
            }
            navigation: navigationRow
        }
    }

    Component {
        id: preferenceStage
        PresetTwoCenteredStage {
            title: screens.frame.preferenceTitle
            content: OnboardingPreferenceChoices {
                objectName: "preferenceChoices"
                width: Math.min(OnboardingStyle.preferences.maximumWidth, screens.width - 112)
                stage: screens.onboarding.stageName
                account: screens.account
                darkBackground: true
            }
            navigation: navigationRow
        }
    }

    Component {
        id: accessStage
        Item {
            Column {
                anchors.centerIn: parent
                width: Math.max(0, parent.width - 112)
                spacing: 46
                OnboardingPermissionParagraph {
                    objectName: "permissionParagraph"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(900, parent.width)
                    darkBackground: true
                    access: screens.onboarding.access
                    highlightedPermission: screens.onboarding.narration.highlightedPermission
                    narrationTime: screens.onboarding.narration.permissionNarrationTime >= 0
                                   ? screens.onboarding.narration.permissionNarrationTime : undefined
                    onRequest: kinds => screens.onboarding.request(kinds)
                }
                Loader { anchors.horizontalCenter: parent.horizontalCenter; sourceComponent: navigationRow }
            }
        }
    }

    // The hold-key test of the assistant's or the dictation's key.
    Component {
        id: hotkeyStage
        PresetTwoCenteredStage {
            readonly property string key: screens.onboarding.stageName === "brackwelHotkey" ? screens.dictationKey : screens.assistantKey
            title: "Hold " + screens.frame.shortLabel(key) + ". Does it turn blue?"
            content: KeyboardShortcutPreview {
                objectName: "keyboardPreview"
                trigger: screens.onboarding.stageName === "brackwelHotkey" ? screens.dictationKey : screens.assistantKey
                isHeld: screens.held
            }
            navigation: navigationRow
        }
    }

    Component {
        id: emailStage
        PresetTwoCenteredStage {
            title: "Link your email."
            content: Column {
                width: 410
                spacing: 12
                PresetTwoConnectionPill {
                    objectName: "gmailPill"
                    width: parent.width
                    title: "Gmail"
                    detail: screens.frame.accountLabels["gmail"] || ""
                    iconName: "gmail"
                    selected: screens.frame.accountLabels["gmail"] !== undefined || screens.frame.selectedMail === "gmail"
                    onClicked: screens.frame.selectMail("gmail")
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "Optional. You can connect your email later in Settings."
                    color: Qt.rgba(1, 1, 1, 0.72)
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(13)
                    font.weight: Font.Thin
                }
            }
            navigation: navigationRow
        }
    }

    Component {
        id: calendarStage
        PresetTwoCenteredStage {
            title: "Link your calendar."
            content: Column {
                width: 410
                spacing: 12
                PresetTwoConnectionPill {
                    objectName: "localCalendarPill"
                    width: parent.width
                    title: "Local Calendar"
                    detail: screens.granted("calendar") ? screens.onboarding.localCalendarPlace : ""
                    iconName: "application"
                    applicationIcon: AppIcons.connectedAppSource("calendar")
                    symbolName: "calendar"
                    selected: screens.granted("calendar") || screens.frame.selectedCalendar === "appleCalendar"
                    onClicked: screens.frame.selectCalendar("appleCalendar")
                }
                PresetTwoConnectionPill {
                    objectName: "googleCalendarPill"
                    width: parent.width
                    title: "Google Calendar"
                    detail: screens.frame.accountLabels["googlecalendar"] || ""
                    iconName: "googleCalendar"
                    selected: screens.frame.accountLabels["googlecalendar"] !== undefined
                              || screens.frame.selectedCalendar === "googleCalendar"
                    onClicked: screens.frame.selectCalendar("googleCalendar")
                }
            }
            navigation: navigationRow
        }
    }

    Component {
        id: assistantDemoStage
        PresetTwoCenteredStage {
            title: "Hold " + screens.frame.shortLabel(screens.assistantKey) + " and say"
            phrase: "“Schedule a project review for Friday at 2 PM.”"
            content: PresetTwoKeycap {
                objectName: "keycap"
                trigger: screens.assistantKey
                isHeld: screens.held
            }
            navigation: navigationRow
        }
    }

    Component {
        id: screenAccessStage
        PresetTwoCenteredStage {
            id: screenAccess
            readonly property bool allowed: screens.granted("screenRecording")
            title: "I can see your screen too."
            content: Column {
                spacing: 22
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, 720)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "Ask about anything on screen, or circle it to search. Only when you ask."
                    color: Qt.rgba(1, 1, 1, 0.82)
                    font.family: Fonts.roundedFamily
                    font.pointSize: Fonts.points(20)
                    font.weight: Font.Thin
                }
                PointAndAskPlant {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 240
                    cornerRadius: 30
                    guiding: true
                }
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.max(status.implicitWidth, hint.implicitWidth)
                    height: Math.max(20, status.implicitHeight)
                    Row {
                        id: status
                        objectName: "screenAccessOn"
                        anchors.centerIn: parent
                        spacing: 6
                        opacity: screenAccess.allowed ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity { enabled: !screens.frame.reduceMotion; NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Symbols.glyph("checkmark.circle.fill")
                            font.family: Symbols.family
                            font.pointSize: Fonts.points(15)
                            color: Qt.rgba(0, 0.86, 1, 1)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Screen access is on"
                            font.family: Fonts.roundedFamily
                            font.pointSize: Fonts.points(15)
                            font.weight: Font.Medium
                            color: Qt.rgba(0, 0.86, 1, 1)
                        }
                    }
                    Text {
                        id: hint
                        anchors.centerIn: parent
                        visible: !screenAccess.allowed && screens.frame.requestedScreenAccess
                        text: "If your desktop asks, allow screen sharing — you'll come back right here."
                        color: Qt.rgba(1, 1, 1, 0.72)
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(13)
                        font.weight: Font.Thin
                    }
                }
            }
            navigation: Row {
                spacing: 12
                PresetTwoButton {
                    objectName: "back"
                    title: "Back"
                    symbol: "arrow.left"
                    onClicked: screens.frame.back()
                }
                PresetTwoButton {
                    objectName: screenAccess.allowed ? "continue" : "requestScreenAccess"
                    title: screenAccess.allowed ? "Continue" : "Allow Screen Access"
                    symbol: screenAccess.allowed ? "arrow.right" : "rectangle.dashed.badge.record"
                    prominent: true
                    onClicked: {
                        if (screenAccess.allowed) {
                            screens.frame.advance()
                        } else {
                            screens.frame.requestedScreenAccess = true
                            screens.onboarding.request(["screenRecording"])
                        }
                    }
                }
            }
        }
    }

    Component {
        id: pointAndAskStage
        PresetTwoCenteredStage {
            title: "Hold " + screens.frame.shortLabel(screens.assistantKey) + ", point at the plant and say"
            phrase: "“What plant is this? Can it survive indoors?”"
            content: Row {
                spacing: 44
                PointAndAskPlant {
                    objectName: "pointAndAskPlant"
                    anchors.verticalCenter: parent.verticalCenter
                    size: 300
                    cornerRadius: 30
                    guiding: !screens.held
                }
                PresetTwoKeycap {
                    objectName: "keycap"
                    anchors.verticalCenter: parent.verticalCenter
                    trigger: screens.assistantKey
                    isHeld: screens.held
                }
            }
            navigation: navigationRow
        }
    }

    // The card sits low on the screen: 140 above the bottom.
    Component {
        id: appConnectionsStage
        Item {
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 140
                width: Math.min(760, parent.width - 112)
                spacing: 30
                OnboardingAppConnections { width: parent.width; darkBackground: true }
                Loader { anchors.horizontalCenter: parent.horizontalCenter; sourceComponent: navigationRow }
            }
        }
    }

    Component {
        id: brackwelIntroStage
        PresetTwoCenteredStage {
            title: "Introducing"
            content: BrackwelWordmark { width: 340; height: 78; Accessible.name: "Brackwel" }
            navigation: navigationRow
        }
    }

    Component {
        id: brackwelPracticeStage
        PresetTwoCenteredStage {
            title: "Click the input box, then hold " + screens.frame.shortLabel(screens.dictationKey) + " and say"
            phrase: "“Let's set up a meeting for 6pm sorry 7pm”"
            content: Column {
                width: 560
                spacing: 18
                KeyboardShortcutPreview {
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: 96
                    trigger: screens.dictationKey
                    isHeld: screens.held
                    maximumWidth: 520
                }
                Item {
                    width: parent.width
                    height: 180
                    Loader {
                        anchors.fill: parent
                        sourceComponent: screens.voiceReady ? practiceEditor : voiceDownload
                        layer.enabled: true
                        layer.effect: OpacityMask { maskSource: Rectangle { width: 560; height: 180; radius: 24 } }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 24
                        color: "transparent"
                        border.color: Qt.rgba(1, 1, 1, 0.72)
                        border.width: 1
                    }
                }
            }
            navigation: navigationRow
        }
    }
    Component {
        id: practiceEditor
        TrainingTextEditor {
            objectName: "dictationPractice"
            placeholder: "Your words appear here…"
            clock: screens.onboarding.clock
            text: screens.onboarding.practiceText
            onEdited: text => screens.onboarding.practiceText = text
        }
    }
    Component {
        id: voiceDownload
        Item {
            OnboardingVoiceDownloadProgress {
                anchors.centerIn: parent
                width: Math.min(parent.width - 24, OnboardingStyle.progressCard.maximumWidth)
                // The practice box has no fill here: the card stands on the dark stage.
                darkBackground: true
                downloadedBytes: screens.dictationSetup ? screens.dictationSetup.downloadedBytes || 0 : 0
                totalBytes: screens.dictationSetup ? screens.dictationSetup.totalBytes || 0 : 0
                canRetry: screens.dictationSetup ? !!screens.dictationSetup.errorMessage : false
                onRetry: if (screens.dictationSetup) screens.dictationSetup.prepare()
            }
            Component.onCompleted: if (screens.dictationSetup) screens.dictationSetup.prepare()
        }
    }

    Component {
        id: speedStage
        PresetTwoCenteredStage {
            title: "You just spoke 4× faster."
            content: Row {
                spacing: 14
                PresetTwoMetric { label: "TYPING"; value: "50 WPM"; glows: false }
                PresetTwoMetric { label: "YOUR VOICE"; value: "160 WPM"; glows: true }
            }
            navigation: navigationRow
        }
    }

    Component {
        id: selectionRewriteStage
        PresetTwoCenteredStage {
            title: "Select the text, then tap Rewrite in the notch"
            phrase: "“Pick a style, then press Replace text.”"
            content: Item {
                width: 590
                height: 180
                TrainingTextEditor {
                    objectName: "rewritePractice"
                    anchors.fill: parent
                    layer.enabled: true
                    layer.effect: OpacityMask { maskSource: Rectangle { width: 590; height: 180; radius: 24 } }
                    placeholder: "Select text, then tap Rewrite in the notch…"
                    clock: screens.onboarding.clock
                    selectAllOnFocus: true
                    reportsSelection: true
                    text: screens.onboarding.rewritePracticeText
                    onEdited: text => screens.onboarding.rewritePracticeText = text
                    onSelectionReported: (location, length, text) =>
                        screens.onboarding.updateRewritePracticeSelection(location, length, text)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 24
                    color: "transparent"
                    border.color: Qt.rgba(1, 1, 1, 0.72)
                    border.width: 1
                }
            }
            navigation: Row {
                spacing: 12
                PresetTwoButton {
                    objectName: "back"
                    title: "Back"
                    symbol: "arrow.left"
                    onClicked: screens.frame.back()
                }
                PresetTwoButton {
                    objectName: "continue"
                    title: "Continue"
                    symbol: "arrow.right"
                    prominent: true
                    onClicked: screens.frame.continueRewrite()
                }
            }
        }
    }

    Component {
        id: rewritePracticeNudgeStage
        PresetTwoCenteredStage {
            title: "Try it once here, then rewrite any text on your computer the same way."
            content: Item {}
            navigation: Row {
                spacing: 12
                PresetTwoButton {
                    objectName: "tryRewrite"
                    title: "Try"
                    prominent: true
                    onClicked: screens.frame.tryRewrite()
                }
                PresetTwoButton {
                    objectName: "skipRewrite"
                    title: "I got it, skip"
                    onClicked: screens.frame.skipRewrite()
                }
            }
        }
    }

    Component {
        id: screenGuideStage
        PresetTwoCenteredStage {
            title: "When your screen glows, I can answer what you see and guide your next step."
            content: Item {}
            navigation: navigationRow
        }
    }
}
