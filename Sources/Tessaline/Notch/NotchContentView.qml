import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Notch
import Tessaline.Conversation
import Tessaline.Media
import Tessaline.Proactive
import Tessaline.QuitFeedback
import Tessaline.Selection
import Tessaline.SystemHUD
import Tessaline.Onboarding
import Tessaline.BrackwelDictation

// The root view of the notch panel. The notch hangs from the top centre of
// the panel: the glows behind it, the surface, the voice backdrop, the
// closed notch's strip row and the open face inside its outline, the
// welcome sweep, the edge seal and the settings shortcut over it. What it
// shows, how large it is and when it moves are the content model's; the
// view lays them out, draws and animates, and reports the size it draws
// back to the notch state frame by frame.
Item {
    id: root

    required property NotchViewModel shell
    required property NotchContentModel content

    // The open notch draws the quit-feedback card while it is presented.
    readonly property bool showsQuitFeedback: true

    readonly property var look: content.look
    readonly property real flareTarget: NotchCorners.flare(content.isOpen)
    readonly property real baseTarget: NotchCorners.base(content.isOpen)
    // A change of motion state or of hinting makes a new breathing glow.
    readonly property string glowKey: content.glowIntensity > 0 ? content.glowIdentity : ""

    Binding { target: root.content; property: "reduceMotion"; value: ReduceMotion.enabled }

    Item {
        id: notch
        objectName: "notch"

        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.content.width
        height: root.content.height

        property real flare: root.flareTarget
        property real base: root.baseTarget

        Behavior on width { NumberAnimation { duration: root.content.moveDuration; easing: root.content.moveEasing } }
        Behavior on height { NumberAnimation { duration: root.content.moveDuration; easing: root.content.moveEasing } }
        Behavior on flare { NumberAnimation { duration: root.content.moveDuration; easing: root.content.moveEasing } }
        Behavior on base { NumberAnimation { duration: root.content.moveDuration; easing: root.content.moveEasing } }

        onWidthChanged: root.reportDrawnSize()
        onHeightChanged: root.reportDrawnSize()

        // The shadow, below everything.
        NotchOutline {
            id: shadowShape

            width: notch.width
            height: notch.height
            y: root.look.shadowOffset
            flare: notch.flare
            base: notch.base
            color: "black"
            visible: false
        }
        // The blur is made the first time the shadow shows (the resting
        // notch has none): it builds its shaders and buffers as it is made.
        Loader {
            anchors.fill: shadowShape
            active: false
            readonly property bool wanted: root.content.shadowOpacity > 0
            onWantedChanged: if (wanted) active = true
            sourceComponent: GaussianBlur {
                source: shadowShape
                radius: 2 * root.look.shadowRadius
                samples: 4 * root.look.shadowRadius + 1
                deviation: root.look.shadowRadius / 2
                transparentBorder: true
                // Made transparent, so that its first showing fades in too.
                opacity: 0
                visible: opacity > 0
                Component.onCompleted: opacity = Qt.binding(() => root.content.shadowOpacity)
                Behavior on opacity {
                    NumberAnimation { duration: root.content.reduceMotion ? 0 : NotchAnim.hover.duration; easing: NotchAnim.hover.easing }
                }
            }
        }

        // The glow pair, behind the outline and not clipped by it.
        Repeater {
            model: root.glowKey === "" ? [] : [root.glowKey]

            BreathingGlow {
                width: notch.width
                height: notch.height
                flare: notch.flare
                base: notch.base
                intensity: root.content.glowIntensity
                period: root.content.glowPeriod
                animated: root.content.glowAnimated
                tint: root.content.glowTint
            }
        }
        Item {
            id: peekSideGlow

            // Made the first time the notch hints, then kept.
            property bool made: false
            readonly property bool hinting: root.content.isHinting
            onHintingChanged: if (hinting) made = true

            anchors.fill: parent
            visible: hinting

            Repeater {
                model: peekSideGlow.made ? [-1, 1] : []

                Item {
                    required property int modelData

                    width: root.look.peekGlowBlobWidth
                    height: root.content.peekGlowHeight
                    x: notch.width / 2 + modelData * root.content.peekGlowOffset - width / 2
                    y: (notch.height - height) / 2

                    Rectangle {
                        id: blob
                        anchors.fill: parent
                        radius: width / 2
                        color: KitPalette.azure
                        visible: false
                    }
                    GaussianBlur {
                        anchors.fill: blob
                        source: blob
                        radius: 2 * root.look.peekGlowBlur
                        samples: 4 * root.look.peekGlowBlur + 1
                        deviation: root.look.peekGlowBlur
                        transparentBorder: true
                        opacity: root.look.peekGlowOpacity
                    }
                }
            }
        }

        // The notch itself, clipped to its outline.
        NotchOutline {
            id: outlineMask

            anchors.fill: parent
            flare: notch.flare
            base: notch.base
            color: "black"
            visible: false
        }
        Item {
            id: body

            anchors.fill: parent
            layer.enabled: true
            layer.effect: OpacityMask { maskSource: outlineMask }

            // The surface and, while open, the voice backdrop.
            Rectangle {
                anchors.fill: parent
                visible: root.content.plainBlackBackground
                color: "black"
            }
            NotchSurface {
                anchors.fill: parent
                visible: !root.content.plainBlackBackground
                flare: notch.flare
                base: notch.base
                stripHeight: root.content.closedHeight
                isOpen: root.content.isOpen
                fill: root.content.surfaceFill
                accent: root.content.surfaceAccent
                cardBackdrop: Component { ProactiveCardBackdrop {} }
            }
            Loader {
                id: voiceBackdrop

                anchors.fill: parent
                anchors.topMargin: root.content.closedHeight
                active: root.content.isOpen
                sourceComponent: {
                    switch (root.content.voiceBackdropName) {
                    case "narration": return narrationBackdrop
                    case "proactiveSpeaking": return proactiveSpeakingBackdrop
                    case "none": return null
                    default: return voiceGlowBackdrop
                    }
                }
                onLoaded: {
                    if (root.content.voiceBackdropFades) {
                        item.opacity = 0
                        backdropFade.restart()
                    }
                }
                NumberAnimation {
                    id: backdropFade
                    target: voiceBackdrop.item
                    property: "opacity"
                    to: 1
                    duration: root.look.backdropFadeDuration
                    easing: NotchAnim.easeInOut
                }
            }

            // The strip row of the closed height, then the open face.
            Loader {
                id: stripRow
                objectName: "stripRow"

                width: parent.width
                height: root.content.closedHeight
                sourceComponent: {
                    switch (root.content.stripName) {
                    case "listening": return listeningStrip
                    case "thinkingOrSpeaking": return thinkingOrSpeakingStrip
                    case "recording": return recordingStrip
                    case "media": return mediaStrip
                    case "timer": return timerStrip
                    default: return null
                    }
                }
                onLoaded: {
                    item.opacity = 0
                    stripFade.restart()
                }
                NumberAnimation {
                    id: stripFade
                    target: stripRow.item
                    property: "opacity"
                    to: 1
                    duration: root.content.glideDuration
                    easing: NotchAnim.easeInOut
                }
            }
            Item {
                id: openFace

                readonly property bool shown: root.content.showsOpenFace

                y: root.content.closedHeight
                width: parent.width
                height: Math.max(0, parent.height - root.content.closedHeight)
                transformOrigin: Item.Top
                opacity: shown ? 1 : 0
                scale: shown ? 1 : root.look.unfoldScale
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: root.content.glideDuration; easing: NotchAnim.easeInOut } }
                Behavior on scale { NumberAnimation { duration: root.content.glideDuration; easing: root.content.glideEasing } }

                Loader {
                    anchors.fill: parent
                    active: openFace.shown || openFace.opacity > 0
                    sourceComponent: {
                        switch (root.content.faceName) {
                        case "narration": return narrationFace
                        case "quitFeedback": return quitFeedbackFace
                        case "proactiveCard": return proactiveFace
                        case "selectionBar": return selectionFace
                        default: return conversationFace
                        }
                    }
                }
            }
        }

        // Over the notch: the welcome sweep, the edge seal, the settings shortcut.
        WelcomeNotchSweepGlow {
            anchors.fill: parent
            flare: notch.flare
            base: notch.base
            cycleDuration: root.look.welcomeSweepCycle
            opacity: root.shell.onboardingWelcomeGlowActive ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: root.look.welcomeFadeDuration; easing: NotchAnim.easeInOut } }
        }
        NotchEdgeSeal {
            anchors.fill: parent
            flare: notch.flare
        }
        NotchSettingsButton {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: root.content.settingsTopPadding
            anchors.rightMargin: root.content.settingsTrailingPadding
            opacity: root.content.showsSettingsShortcut ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: root.content.glideDuration; easing: NotchAnim.easeInOut } }
            onActivated: root.content.openSettingsShortcut()
        }

        // The pointer: the whole W × H box hovers, a single tap toggles,
        // and files dragged over the closed notch open it; over the open
        // notch the conversation takes them, with its drop overlay.
        HoverHandler { onHoveredChanged: root.content.setPointerInside(hovered) }
        TapHandler { onTapped: root.content.toggle() }
        DropArea {
            anchors.fill: parent
            enabled: !root.content.isOpen
            keys: ["text/uri-list"]
            onEntered: root.content.dragEntered()
            onDropped: drop => {
                root.content.dropFiles(drop.urls)
                drop.accept()
            }
        }
    }

    // The strips.
    Component {
        id: listeningStrip
        NotchStrip {
            boxWidth: root.content.flankBoxWidth
            inset: root.content.flankOuterInset
            leftFlank: Component { WaveGradientSymbol { name: "mic.fill"; pixelSize: 11; width: 15; height: 15 } }
            rightFlank: Component { LiveMiniBars { levels: root.content.inputLevels; width: 16; height: 13 } }
        }
    }
    Component {
        id: thinkingOrSpeakingStrip
        NotchStrip {
            readonly property bool speaking: root.content.speakingServiceName !== "none"
            boxWidth: root.content.flankBoxWidth
            inset: root.content.flankOuterInset
            leftFlank: speaking ? speakingRing : thinkingDots
            rightFlank: speaking ? speakingBars : thinkingBlob
        }
    }
    Component { id: thinkingDots; PulsingFlankIcon { systemName: "ellipsis" } }
    Component { id: thinkingBlob; ThinkingBlob {} }
    Component { id: speakingRing; SpeakingVoiceRing { levels: root.content.speakingLevels; size: 28 } }
    Component { id: speakingBars; LiveMiniBars { levels: root.content.speakingLevels; width: 16; height: 13 } }
    Component {
        id: recordingStrip
        NotchStrip {
            boxWidth: root.content.flankBoxWidth
            inset: root.content.flankOuterInset
            tappable: true
            onTapped: root.content.openRecordingCard()
            Accessible.role: Accessible.Button
            Accessible.name: root.content.recordingLabel
            leftFlank: Component { RecordingDot { active: root.content.recordingActive } }
            rightFlank: Component {
                Item {
                    width: 16
                    height: 13
                    NotchSpinner {
                        anchors.centerIn: parent
                        visible: root.content.recordingProcessing
                    }
                    LiveMiniBars {
                        anchors.fill: parent
                        visible: !root.content.recordingProcessing
                        levels: root.content.notetaker.levels
                    }
                }
            }
        }
    }
    Component {
        id: mediaStrip
        NotchStrip {
            boxWidth: root.content.flankBoxWidth
            inset: root.content.flankOuterInset
            tappable: true
            onTapped: root.content.toggleMedia()
            leftFlank: Component { AlbumArtView { artwork: root.content.music.artwork; corner: 4; width: 15; height: 15 } }
            rightFlank: Component {
                MediaSpectrum {
                    isPlaying: root.content.music.isPlaying
                    barCount: 4
                    color: root.content.music.accent
                    width: 15
                    height: 12
                }
            }
        }
    }
    Component {
        id: timerStrip
        NotchStrip {
            boxWidth: root.content.flankBoxWidth
            inset: root.content.flankOuterInset
            leftFlank: Component {
                Text {
                    text: root.content.timerText
                    color: Qt.rgba(1, 1, 1, 0.9)
                    font.family: Fonts.monoFamily
                    font.pointSize: Fonts.points(12)
                    font.weight: Font.DemiBold
                }
            }
            rightFlank: Component { TimerRing { progress: root.content.timerRingProgress } }
        }
    }

    // The voice backdrops.
    Component {
        id: narrationBackdrop
        SpeakingGlowBackdrop {
            isSpeaking: true
            levels: root.content.backdropInput
            intensity: root.content.voiceBackdropIntensity
            saturation: root.content.voiceBackdropSaturation
        }
    }
    Component {
        id: proactiveSpeakingBackdrop
        SpeakingNotchBackdrop {
            isSpeaking: root.content.proactiveSpeechSpeaking
            levels: root.content.backdropInput
        }
    }
    Component {
        id: voiceGlowBackdrop
        VoiceGlowBackdrop {
            mode: root.content.voiceBackdropMode
            input: root.content.backdropInput
            output: root.content.backdropOutput
            intensity: root.content.voiceBackdropIntensity
            saturation: root.content.voiceBackdropSaturation
        }
    }

    // The open faces.
    Component { id: narrationFace; Item {} }
    Component {
        id: quitFeedbackFace
        QuitFeedbackCard { quitFeedback: root.content.quitFeedback; warm: root.look.quitFeedbackWarm }
    }
    Component { id: proactiveFace; ProactivePromptWidget { proactive: root.content.proactive } }
    Component { id: selectionFace; SelectionAssistBar { controller: root.content.selectionAssist } }
    Component {
        id: conversationFace
        ConversationView {
            conversation: root.content.conversation
            viewState: root.content.conversationView
            systemHUDView: Component { SystemHUDView { monitor: root.content.hud } }
            onboardingView: Component { PermissionsOnboardingView { onboarding: root.content.onboarding } }
            dictationView: Component { BrackwelNotchContent { dictation: root.content.brackwel; resultTextMaxHeight: 60 } }
            mediaView: Component { MediaPlayerView { music: root.content.music } }
        }
    }

    function reportDrawnSize() {
        root.shell.reportDrawnSize(Qt.size(notch.width, notch.height))
    }

    Component.onCompleted: {
        reportDrawnSize()
        root.content.viewAppeared()
    }
}
