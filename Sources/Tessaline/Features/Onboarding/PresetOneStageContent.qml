import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Settings
import Tessaline.Widgets
import Tessaline.Onboarding

// The windowed wizard's stage screens, one per stage, in dark ink on the
// light backdrop; what each needs before Continue is the frame's
// (PresetOnePresentation.canAdvance). The hold-key stages confirm through
// their own Continue.
Item {
    id: screens

    required property var onboarding
    required property OnboardingAccount account
    required property PresetOnePresentation frame
    property var dictationSetup: null
    property var input: null
    // What the welcome stage's logo is multiplied onto.
    property Item backdrop: null

    readonly property string stage: onboarding.stageName
    readonly property bool held: frame.keyProbe ? frame.keyProbe.isHeld : false
    readonly property string assistantKey: onboarding.selectedAssistantHotkeyName
    readonly property string dictationKey: onboarding.selectedHotkeyName
    readonly property bool voiceReady: dictationSetup ? dictationSetup.isReady : true

    function granted(kind) { return onboarding.access[kind] === "granted" }

    Connections {
        target: screens.account
        function onIsSignedInChanged() {
            if (screens.stage === "welcome")
                screens.onboarding.updateAfterSignInIfNeeded(screens.account.isSignedIn)
        }
    }
    onStageChanged: enter()
    Component.onCompleted: enter()
    function enter() {
        if (stage === "welcome")
            onboarding.updateAfterSignInIfNeeded(account.isSignedIn)
        else if (stage === "access" || stage === "screenAccess")
            onboarding.monitorAccess()
        else if (stage === "calendar")
            onboarding.refreshAccess()
        slideIn.restart()
    }

    // The new stage comes in from the side it is moving towards.
    ParallelAnimation {
        id: slideIn
        NumberAnimation {
            target: stageLoader; property: "x"
            from: screens.frame.slideDirection * 60; to: 0
            duration: screens.frame.stageChangeDuration * 1000; easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            target: stageLoader; property: "opacity"
            from: screens.frame.stageChangeDuration > 0 ? 0 : 1; to: 1
            duration: screens.frame.stageChangeDuration * 1000; easing.type: Easing.InOutQuad
        }
    }

    Loader {
        id: stageLoader
        objectName: "presetOneScreen"
        width: parent.width
        y: screens.stage === "welcome" ? 0 : 60
        height: parent.height - y - (screens.stage === "welcome" ? 0 : 94)
        sourceComponent: {
            switch (screens.stage) {
            case "welcome": return welcomeStage
            case "name": return nameStage
            case "occupation":
            case "musicPreference":
            case "sportsPreference": return preferenceStage
            case "language": return languageStage
            case "access": return accessStage
            case "assistantHotkey": return assistantHotkeyStage
            case "email": return emailStage
            case "calendar": return calendarStage
            case "assistantDemo": return assistantDemoStage
            case "screenAccess": return screenAccessStage
            case "pointAndAsk": return pointAndAskStage
            case "appConnections": return appConnectionsStage
            case "brackwelIntro": return brackwelIntroStage
            case "brackwelHotkey": return brackwelHotkeyStage
            case "brackwelPractice": return brackwelPracticeStage
            case "speed": return speedStage
            case "selectionRewrite": return selectionRewriteStage
            }
            return emptyStage
        }
    }

    // Back, Skip for now, Continue, and room for the music button.
    Row {
        id: navigation
        objectName: "wizardNavigation"
        visible: screens.frame.showsNavigation
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 36
        anchors.rightMargin: 36
        anchors.bottomMargin: 26
        height: 42
        layoutDirection: Qt.LeftToRight
        OnboardingSecondaryButtonStyle {
            id: backButton
            objectName: "back"
            anchors.verticalCenter: parent.verticalCenter
            text: "Back"
            symbol: "arrow.left"
            onClicked: screens.frame.back()
        }
        Item {
            width: navigation.width - backButton.width - (skipButton.visible ? skipButton.width + 10 : 0)
                   - (continueButton.visible ? continueButton.width + 10 : 0) - 54
            height: 1
        }
        OnboardingSecondaryButtonStyle {
            id: skipButton
            objectName: "skip"
            anchors.verticalCenter: parent.verticalCenter
            visible: screens.frame.showsSkip
            text: "Skip for now"
            onClicked: screens.frame.skip()
        }
        Item { width: skipButton.visible ? 10 : 0; height: 1 }
        PrimaryOnboardingButton {
            id: continueButton
            objectName: "continue"
            anchors.verticalCenter: parent.verticalCenter
            visible: screens.frame.showsContinue
            width: 164
            title: "Continue"
            symbol: "arrow.right"
            enabled: screens.frame.canAdvance
            onClicked: screens.frame.advance()
        }
        Item { width: 10; height: 1 }
        Item { width: 42; height: 42; Accessible.ignored: true }
    }

    Component { id: emptyStage; Item {} }

    // The "Hold" step: the word and the assistant's or dictation's keycap.
    component HoldStep: Row {
        property string trigger
        spacing: 10
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Hold"
            color: OnboardingStyle.ink
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(14)
        }
        HotkeyPreviewKeycap {
            anchors.verticalCenter: parent.verticalCenter
            trigger: parent.trigger
            active: screens.held
            accent: OnboardingStyle.blue
            inactiveForeground: Qt.rgba(0, 0, 0, 0.72)
            material: "light"
        }
    }

    // Welcome: the logo, the sign-in or the signed-in card with the
    // update, "Need help?" and the terms in the corners.
    Component {
        id: welcomeStage
        PresetOneWelcomeStage {
            onboarding: screens.onboarding
            account: screens.account
            frame: screens.frame
            backdrop: screens.backdrop
        }
    }

    Component {
        id: nameStage
        Item {
            OnboardingSplitLayout {
                anchors.centerIn: parent
                leading: Column {
                    width: 470
                    spacing: 14
                    OnboardingIconPlate { symbol: "person" }
                    Text {
                        text: "Welcome"
                        color: OnboardingStyle.blue
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(13)
                        font.weight: Font.DemiBold
                    }
                    PresetOneTitle { width: parent.width; text: "What’s your name?" }
                    PresetOneSubtitle { width: parent.width; text: "Nice to meet you. This helps personalize Tessaline." }
                    Item { width: 1; height: 8 - 14 + 14 }
                    OnboardingCard {
                        width: parent.width
                        Column {
                            x: 22
                            y: 22
                            width: 470 - 44
                            spacing: 17
                            bottomPadding: 22
                            OnboardingTextField {
                                id: firstNameField
                                objectName: "firstName"
                                width: parent.width
                                label: "First name"
                                ink: OnboardingStyle.ink
                                text: screens.onboarding.firstName
                                onEdited: text => screens.onboarding.firstName = text
                                Component.onCompleted: takeFocus()
                            }
                            OnboardingTextField {
                                objectName: "lastName"
                                width: parent.width
                                label: "Last name"
                                ink: OnboardingStyle.ink
                                text: screens.onboarding.lastName
                                onEdited: text => screens.onboarding.lastName = text
                            }
                        }
                    }
                }
                trailing: Column {
                    spacing: 15
                    OnboardingMediaCard {
                        anchors.horizontalCenter: parent.horizontalCenter
                        resourceName: "onboarding-intro"
                        accessibilityLabel: "Tessaline product introduction"
                        aspectRatio: 1.5
                        videoWidth: 420
                        callout: "Nice to meet you!"
                    }
                    PresetOneCaption {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "A more personal, helpful computer experience."
                        font.weight: Font.Medium
                    }
                }
            }
        }
    }

    Component {
        id: preferenceStage
        Item {
            Column {
                anchors.centerIn: parent
                spacing: 30
                PresetOneTitle {
                    objectName: "stageTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screens.frame.preferenceTitle
                }
                OnboardingPreferenceChoices {
                    objectName: "preferenceChoices"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(OnboardingStyle.preferences.maximumWidth, screens.width - 96)
                    stage: screens.stage
                    account: screens.account
                    darkBackground: false
                }
            }
        }
    }

    Component {
        id: languageStage
        Item {
            OnboardingSplitLayout {
                anchors.centerIn: parent
                leading: Column {
                    width: 470
                    spacing: 20
                    OnboardingIconPlate { symbol: "character.bubble" }
                    PresetOneTitle { width: parent.width; text: "What language do you speak?" }
                    PresetOneSubtitle { width: parent.width; text: "Choose the language you use most with Brackwel." }
                    OnboardingCard {
                        width: parent.width
                        Column {
                            width: 470
                            Row {
                                height: 48
                                leftPadding: 14
                                spacing: 10
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: Symbols.glyph("magnifyingglass")
                                    font.family: Symbols.family
                                    font.pointSize: Fonts.points(14)
                                    color: OnboardingStyle.secondary
                                }
                                TextInput {
                                    objectName: "languageSearch"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 470 - 28 - 30
                                    text: screens.frame.languageSearch
                                    onTextEdited: screens.frame.languageSearch = text
                                    color: OnboardingStyle.ink
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(14)
                                    selectByMouse: true
                                    Text {
                                        visible: parent.text.length === 0
                                        text: "Search languages…"
                                        color: OnboardingStyle.secondary
                                        font: parent.font
                                    }
                                }
                            }
                            Rectangle { width: 470; height: 1; color: Qt.rgba(0, 0, 0, 0.08) }
                            ListView {
                                objectName: "languages"
                                width: 470
                                height: 270
                                clip: true
                                spacing: 8
                                topMargin: 8
                                bottomMargin: 8
                                model: screens.frame.filteredLanguages
                                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                                delegate: Item {
                                    id: languageRow
                                    required property var modelData
                                    readonly property bool selected: screens.onboarding.selectedLanguage === modelData.name
                                    objectName: "language-" + modelData.name
                                    x: 8
                                    width: 470 - 16
                                    height: 62
                                    Rectangle {
                                        anchors.fill: parent
                                        radius: 12
                                        color: languageRow.selected ? Qt.rgba(OnboardingStyle.blue.r, OnboardingStyle.blue.g, OnboardingStyle.blue.b, 0.09) : "transparent"
                                    }
                                    Rectangle { anchors.fill: parent; radius: 12; color: Qt.rgba(1, 1, 1, 0.35); border.color: Qt.rgba(1, 1, 1, 0.6) }
                                    Row {
                                        anchors.left: parent.left
                                        anchors.leftMargin: 14
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 12
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: Symbols.glyph(languageRow.selected ? "checkmark.square.fill" : "square")
                                            font.family: Symbols.family
                                            font.pointSize: Fonts.points(20)
                                            color: languageRow.selected ? OnboardingStyle.blue : Qt.rgba(0, 0, 0, 0.18)
                                        }
                                        Column {
                                            anchors.verticalCenter: parent.verticalCenter
                                            spacing: 2
                                            Text {
                                                text: languageRow.modelData.name
                                                textFormat: Text.PlainText
                                                color: OnboardingStyle.ink
                                                font.family: Fonts.defaultFamily
                                                font.pointSize: Fonts.points(14)
                                                font.weight: Font.DemiBold
                                            }
                                            Text {
                                                text: languageRow.modelData.native
                                                textFormat: Text.PlainText
                                                color: OnboardingStyle.secondary
                                                font.family: Fonts.defaultFamily
                                                font.pointSize: Fonts.points(12)
                                                font.weight: OnboardingStyle.lightPageThinWeight(12)
                                            }
                                        }
                                    }
                                    Row {
                                        visible: languageRow.selected
                                        anchors.right: parent.right
                                        anchors.rightMargin: 14
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 4
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: Symbols.glyph("star.fill")
                                            font.family: Symbols.family
                                            font.pointSize: Fonts.points(11)
                                            color: OnboardingStyle.blue
                                        }
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: "Primary"
                                            color: OnboardingStyle.blue
                                            font.family: Fonts.defaultFamily
                                            font.pointSize: Fonts.points(11)
                                            font.weight: Font.DemiBold
                                        }
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        onClicked: screens.onboarding.selectedLanguage = languageRow.modelData.name
                                    }
                                }
                            }
                        }
                    }
                }
                trailing: OnboardingMediaCard {
                    resourceName: "onboarding-language"
                    accessibilityLabel: "Using voice to ask Tessaline a question"
                    aspectRatio: 150 / 97
                    videoWidth: 420
                    callout: "Speak naturally in your language."
                }
            }
        }
    }

    Component {
        id: accessStage
        Item {
            OnboardingPermissionParagraph {
                objectName: "permissionParagraph"
                anchors.centerIn: parent
                width: parent.width - 160
                darkBackground: false
                access: screens.onboarding.access
                highlightedPermission: screens.onboarding.narration.highlightedPermission
                narrationTime: screens.onboarding.narration.permissionNarrationTime >= 0
                               ? screens.onboarding.narration.permissionNarrationTime : undefined
                onRequest: kinds => screens.onboarding.request(kinds)
            }
        }
    }

    Component {
        id: assistantHotkeyStage
        Item {
            HotkeyConfirmationStage {
                objectName: "hotkeyConfirmation"
                anchors.centerIn: parent
                title: "Hold the " + screens.frame.shortLabel(screens.assistantKey) + " key to ask Tessaline."
                question: "Does the key light up blue?"
                trigger: screens.assistantKey
                isHeld: screens.held
                canConfirm: screens.frame.didTestAssistantHotkey
                input: screens.input
                onTriggerRecorded: trigger => screens.onboarding.updateAssistantHotkeyNamed(trigger)
                onConfirmed: screens.frame.advance()
            }
        }
    }

    Component {
        id: emailStage
        ConnectionSelectionStage {
            objectName: "connectionChoices"
            anchors.fill: parent
            title: "Let’s connect your email"
            subtitle: "Optional. Connect now, or add your email later in Settings."
            choices: screens.frame.mailChoices
            onSelect: id => screens.frame.selectMail(id)
        }
    }

    Component {
        id: calendarStage
        ConnectionSelectionStage {
            objectName: "connectionChoices"
            anchors.fill: parent
            title: "Let’s connect your calendar"
            subtitle: "Choose where your events live. You can change it later."
            choices: screens.frame.calendarChoices
            onSelect: id => screens.frame.selectCalendar(id)
        }
    }

    Component {
        id: assistantDemoStage
        Item {
            Column {
                anchors.centerIn: parent
                spacing: 26
                PresetOneTitle { objectName: "stageTitle"; anchors.horizontalCenter: parent.horizontalCenter; text: "Schedule a project review for Friday at 2 PM" }
                OnboardingCard {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 690
                    Column {
                        x: 28
                        y: 28
                        width: 690 - 56
                        spacing: 22
                        bottomPadding: 28
                        Row {
                            spacing: 12
                            WidgetIconView { anchors.verticalCenter: parent.verticalCenter; iconName: "googleCalendar"; size: 26 }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Google Calendar"
                                color: OnboardingStyle.ink
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(18)
                                font.weight: Font.DemiBold
                            }
                        }
                        NumberedInstruction { number: 1; HoldStep { objectName: "keycap"; trigger: screens.assistantKey } }
                        NumberedInstruction {
                            number: 2
                            Text {
                                text: "“Schedule a project review for Friday at 2 PM.”"
                                color: OnboardingStyle.ink
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(14)
                            }
                        }
                        PresetOneCaption { width: parent.width; text: "Tessaline prepares a preview. You review it before anything is saved." }
                    }
                }
            }
        }
    }

    Component {
        id: screenAccessStage
        Item {
            Column {
                anchors.centerIn: parent
                spacing: 22
                readonly property bool allowed: screens.granted("screenRecording")
                PresetOneTitle { objectName: "stageTitle"; anchors.horizontalCenter: parent.horizontalCenter; text: "I can see your screen too." }
                PresetOneSubtitle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, 560)
                    horizontalAlignment: Text.AlignHCenter
                    text: "Ask about anything on screen, or circle it to search. Only when you ask."
                }
                PointAndAskPlant { anchors.horizontalCenter: parent.horizontalCenter; size: 200; cornerRadius: 18; guiding: true }
                Row {
                    objectName: "screenAccessOn"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: parent.allowed
                    spacing: 6
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: Symbols.glyph("checkmark.circle.fill")
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(15)
                        color: OnboardingStyle.blue
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Screen access is on"
                        color: OnboardingStyle.blue
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(15)
                        font.weight: Font.DemiBold
                    }
                }
                PrimaryOnboardingButton {
                    objectName: "requestScreenAccess"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !parent.allowed
                    width: 260
                    title: "Allow Screen Access"
                    symbol: "rectangle.dashed.badge.record"
                    onClicked: {
                        screens.frame.requestedScreenAccess = true
                        screens.onboarding.request(["screenRecording"])
                    }
                }
                PresetOneCaption {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !parent.allowed && screens.frame.requestedScreenAccess
                    text: "If your desktop asks, allow screen sharing — you'll come back right here."
                }
            }
        }
    }

    Component {
        id: pointAndAskStage
        Item {
            Column {
                anchors.centerIn: parent
                spacing: 26
                PresetOneTitle { objectName: "stageTitle"; anchors.horizontalCenter: parent.horizontalCenter; text: "What plant is this? Can it survive indoors?" }
                OnboardingCard {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 690
                    Row {
                        x: 28
                        y: 28
                        spacing: 30
                        bottomPadding: 28
                        PointAndAskPlant { objectName: "pointAndAskPlant"; size: 220; cornerRadius: 18; guiding: !screens.held }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 22
                            NumberedInstruction { number: 1; HoldStep { objectName: "keycap"; trigger: screens.assistantKey } }
                            NumberedInstruction { number: 2; Text { text: "Point at the plant"; color: OnboardingStyle.ink; font.family: Fonts.defaultFamily; font.pointSize: Fonts.points(14) } }
                            NumberedInstruction { number: 3; Text { text: "Ask your question"; color: OnboardingStyle.ink; font.family: Fonts.defaultFamily; font.pointSize: Fonts.points(14) } }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: appConnectionsStage
        Item {
            OnboardingAppConnections {
                objectName: "appConnections"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 72
                width: Math.min(OnboardingStyle.appConnections.maximumWidth, parent.width - 112)
                darkBackground: false
            }
        }
    }

    Component {
        id: brackwelIntroStage
        Item {
            OnboardingSplitLayout {
                anchors.centerIn: parent
                leading: Column {
                    width: 470
                    spacing: 22
                    OnboardingIconPlate { symbol: "waveform" }
                    BrackwelWordmark { objectName: "wordmark"; width: 270; height: 62; color: OnboardingStyle.ink }
                    Text {
                        width: parent.width
                        text: "Write in any app with your voice. Hold your Brackwel key, speak naturally, then release."
                        wrapMode: Text.WordWrap
                        lineHeight: 1.2
                        color: OnboardingStyle.secondary
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(19)
                        font.weight: OnboardingStyle.lightPageThinWeight(19)
                    }
                    FeatureBullet { symbol: "mic.fill"; title: "Speak naturally"; detail: "Filler words disappear and punctuation lands correctly." }
                    FeatureBullet { symbol: "text.cursor"; title: "Write at your cursor"; detail: "Your polished words appear where you are working." }
                }
                trailing: OnboardingMediaCard {
                    resourceName: "brackwel-dictation"
                    accessibilityLabel: "Brackwel dictation demonstration"
                    aspectRatio: 1.5
                    videoWidth: 420
                    callout: "Hold, speak, release."
                }
            }
        }
    }

    Component {
        id: brackwelHotkeyStage
        Item {
            HotkeyConfirmationStage {
                objectName: "hotkeyConfirmation"
                anchors.centerIn: parent
                title: "When pressing " + screens.frame.shortLabel(screens.dictationKey) + ", does the key light up blue?"
                question: "Test your Brackwel key"
                trigger: screens.dictationKey
                isHeld: screens.held
                canConfirm: screens.frame.didTestBrackwelHotkey
                input: screens.input
                onTriggerRecorded: trigger => screens.onboarding.updateHotkeyNamed(trigger)
                onConfirmed: screens.frame.advance()
            }
        }
    }

    Component {
        id: brackwelPracticeStage
        Item {
            Row {
                anchors.centerIn: parent
                spacing: 42
                PresetOnePracticeCard {
                    anchors.verticalCenter: parent.verticalCenter
                    Row {
                        spacing: 10
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Try Brackwel"
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Try"
                            color: OnboardingStyle.ink
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(30)
                            font.weight: Font.Medium
                        }
                        BrackwelWordmark { objectName: "practiceWordmark"; anchors.verticalCenter: parent.verticalCenter; width: 180; height: 42; color: OnboardingStyle.ink }
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        HoldStep { trigger: screens.dictationKey }
                        Text {
                            height: 36
                            verticalAlignment: Text.AlignVCenter
                            text: "and say:"
                            color: OnboardingStyle.ink
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(14)
                        }
                        Rectangle {
                            width: parent.width
                            height: sample.implicitHeight + 24
                            radius: 14
                            color: Qt.rgba(OnboardingStyle.blue.r, OnboardingStyle.blue.g, OnboardingStyle.blue.b, 0.07)
                            Text {
                                id: sample
                                x: 12
                                y: 12
                                width: parent.width - 24
                                wrapMode: Text.WordWrap
                                text: "“Hi Tamsin, the project update is ready. Could you share your feedback by tomorrow?”"
                                color: OnboardingStyle.ink
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(14)
                                font.weight: Font.Medium
                            }
                        }
                    }
                    PresetOnePracticeBox {
                        width: parent.width
                        height: 220
                        Loader {
                            anchors.fill: parent
                            sourceComponent: screens.voiceReady ? wizardPracticeEditor : wizardVoiceDownload
                        }
                    }
                }
                OnboardingMediaCard {
                    anchors.verticalCenter: parent.verticalCenter
                    resourceName: "brackwel-dictation"
                    accessibilityLabel: "Brackwel dictation demo"
                    aspectRatio: 1.5
                    videoWidth: 385
                    callout: "Press and hold, then speak…"
                }
            }
        }
    }
    Component {
        id: wizardPracticeEditor
        TrainingTextEditor {
            objectName: "dictationPractice"
            placeholder: "Hold your Brackwel key and speak…"
            clock: screens.onboarding.clock
            text: screens.onboarding.practiceText
            onEdited: text => screens.onboarding.practiceText = text
        }
    }
    Component {
        id: wizardVoiceDownload
        Item {
            OnboardingVoiceDownloadProgress {
                objectName: "voiceDownload"
                anchors.centerIn: parent
                width: parent.width - 24
                darkBackground: false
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
        Item {
            Column {
                anchors.centerIn: parent
                spacing: 28
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "You just spoke"
                        color: OnboardingStyle.ink
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(24)
                        font.weight: Font.Medium
                    }
                    Text {
                        objectName: "stageTitle"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "4× faster!"
                        color: OnboardingStyle.ink
                        font.family: "serif"
                        font.pointSize: Fonts.points(58)
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "than the average typing speed"
                        color: OnboardingStyle.secondary
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(26)
                        font.weight: OnboardingStyle.lightPageThinWeight(26)
                    }
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 18
                    SpeedCard { width: 301; label: "AVG TYPING SPEED"; value: "50"; unit: "words/min"; accent: false }
                    SpeedCard { width: 301; label: "YOUR VOICE"; value: "160"; unit: "words/min"; accent: true }
                }
            }
        }
    }

    Component {
        id: selectionRewriteStage
        Item {
            PresetOnePracticeCard {
                anchors.centerIn: parent
                padding: 28
                Item {
                    width: parent.width
                    height: tryRewrite.implicitHeight
                    Text {
                        id: tryRewrite
                        objectName: "stageTitle"
                        text: "Try Rewrite"
                        color: OnboardingStyle.ink
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(30)
                        font.weight: Font.Medium
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.baseline: tryRewrite.baseline
                        spacing: 4
                        Text {
                            text: Symbols.glyph("wand.and.stars")
                            font.family: Symbols.family
                            font.pointSize: Fonts.points(12)
                            color: OnboardingStyle.secondary
                        }
                        Text {
                            text: "Select, then tap"
                            color: OnboardingStyle.secondary
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(12)
                            font.weight: Font.DemiBold
                        }
                    }
                }
                NumberedInstruction { number: 1; Text { text: "Select the text below"; color: OnboardingStyle.ink; font.family: Fonts.defaultFamily; font.pointSize: Fonts.points(14) } }
                NumberedInstruction {
                    number: 2
                    Row {
                        spacing: 8
                        Text { text: "Tap"; color: OnboardingStyle.ink; font.family: Fonts.defaultFamily; font.pointSize: Fonts.points(14) }
                        Text { text: "Rewrite"; color: OnboardingStyle.ink; font.family: Fonts.defaultFamily; font.pointSize: Fonts.points(14); font.bold: true }
                        Text { text: "in the notch and pick a style"; color: OnboardingStyle.ink; font.family: Fonts.defaultFamily; font.pointSize: Fonts.points(14) }
                    }
                }
                NumberedInstruction {
                    number: 3
                    Row {
                        spacing: 8
                        Text { text: "Press"; color: OnboardingStyle.ink; font.family: Fonts.defaultFamily; font.pointSize: Fonts.points(14) }
                        Text { text: "Replace text"; color: OnboardingStyle.ink; font.family: Fonts.defaultFamily; font.pointSize: Fonts.points(14); font.bold: true }
                    }
                }
                PresetOnePracticeBox {
                    width: parent.width
                    height: 160
                    TrainingTextEditor {
                        objectName: "rewritePractice"
                        anchors.fill: parent
                        placeholder: "Select text, then tap Rewrite in the notch…"
                        clock: screens.onboarding.clock
                        selectAllOnFocus: true
                        reportsSelection: true
                        text: screens.onboarding.rewritePracticeText
                        onEdited: text => screens.onboarding.rewritePracticeText = text
                        onSelectionReported: (location, length, text) =>
                            screens.onboarding.updateRewritePracticeSelection(location, length, text)
                    }
                }
                PresetOneCaption { width: parent.width; text: "Click the box to select the sample. Works the same in any app on your computer." }
            }
        }
    }
}
