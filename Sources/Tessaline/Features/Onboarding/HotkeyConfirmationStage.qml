import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Settings
import Tessaline.Onboarding

// The stage that asks the user to hold the chosen key: the title over a
// card with the question, the keycap on a pale blue key area (lit, glowing
// and flanked by two stars while `isHeld`), the recorder that reassigns the
// key and "Continue" (enabled and prominent with `canConfirm`), and the hint
// under the card. What is held comes from the presentation's key probe.
Column {
    id: stage

    property string title
    property string question
    // The trigger's case name; the recorder writes a new one into it.
    property string trigger: "fn"
    property bool isHeld: false
    property bool canConfirm: false
    // The desktop's input for the recorder.
    property QtObject input: null
    readonly property var look: OnboardingStyle.hotkeyStage
    signal confirmed()
    signal triggerRecorded(string trigger)

    spacing: look.spacing

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, stage.look.cardWidth)
        text: stage.title
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: OnboardingStyle.ink
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(stage.look.titleSize)
        font.weight: Font.Bold
    }
    OnboardingCard {
        anchors.horizontalCenter: parent.horizontalCenter
        width: stage.look.cardWidth
        height: cardColumn.implicitHeight + 2 * stage.look.cardPadding

        Column {
            id: cardColumn
            x: stage.look.cardPadding
            y: stage.look.cardPadding
            width: stage.look.cardWidth - 2 * stage.look.cardPadding
            spacing: stage.look.cardSpacing

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: stage.question
                textFormat: Text.PlainText
                color: OnboardingStyle.ink
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(stage.look.questionSize)
                font.weight: Font.DemiBold
            }
            Item {
                objectName: "keyArea"
                width: parent.width
                height: stage.look.keyAreaHeight
                ContinuousRectangle {
                    anchors.fill: parent
                    radius: stage.look.keyAreaRadius
                    color: stage.look.keyAreaFill
                }
                Item {
                    anchors.centerIn: parent
                    width: keycap.implicitWidth
                    height: keycap.implicitHeight
                    scale: stage.look.keycapScale
                    RectangularGlow {
                        objectName: "keycapGlow"
                        anchors.fill: parent
                        visible: stage.isHeld
                        glowRadius: stage.look.glowRadius
                        cornerRadius: glowRadius + 14
                        color: stage.look.glow
                    }
                    HotkeyPreviewKeycap {
                        id: keycap
                        anchors.fill: parent
                        trigger: stage.trigger
                        active: stage.isHeld
                        accent: OnboardingStyle.blue
                        inactiveForeground: stage.look.keycapForeground
                        material: "light"
                    }
                }
                Item {
                    objectName: "stars"
                    anchors.fill: parent
                    anchors.leftMargin: stage.look.starInset
                    anchors.rightMargin: stage.look.starInset
                    visible: scale > 0.001
                    opacity: stage.isHeld ? 1 : 0
                    scale: stage.isHeld ? 1 : 0.00001
                    Behavior on scale { NumberAnimation { duration: 180 } }
                    Behavior on opacity { NumberAnimation { duration: 180 } }
                    FourPointedStar { anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter }
                    FourPointedStar { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            Item {
                width: parent.width
                height: Math.max(recorder.implicitHeight, continueButton.height)
                SettingsHotkeyRecorder {
                    id: recorder
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    selection: stage.trigger
                    squareKeycap: false
                    usesLiquidGlass: true
                    idleLabel: stage.look.reassignLabel
                    input: stage.input
                    onSelected: trigger => {
                        stage.trigger = trigger
                        stage.triggerRecorded(trigger)
                    }
                }
                OnboardingGlassButtonStyle {
                    id: continueButton
                    objectName: "continue"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: stage.look.continueWidth
                    height: stage.look.continueHeight
                    prominent: stage.canConfirm
                    cornerRadius: stage.look.continueRadius
                    enabled: stage.canConfirm
                    text: stage.look.continueLabel
                    Accessible.name: text
                    contentItem: Text {
                        text: continueButton.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: continueButton.textColor
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(stage.look.continueSize)
                        font.weight: Font.DemiBold
                    }
                    onClicked: stage.confirmed()
                }
            }
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: stage.look.hint
        textFormat: Text.PlainText
        color: OnboardingStyle.secondary
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(stage.look.hintSize)
        font.weight: OnboardingStyle.lightPageThinWeight(stage.look.hintSize)
    }

    component FourPointedStar: Shape {
        width: stage.look.starSize
        height: stage.look.starSize
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: "transparent"
            fillColor: OnboardingStyle.blue
            // Four points joined by concave sides.
            PathSvg {
                readonly property real s: stage.look.starSize
                path: "M " + s / 2 + " 0 Q " + s / 2 + " " + s / 2 + " " + s + " " + s / 2
                      + " Q " + s / 2 + " " + s / 2 + " " + s / 2 + " " + s
                      + " Q " + s / 2 + " " + s / 2 + " 0 " + s / 2
                      + " Q " + s / 2 + " " + s / 2 + " " + s / 2 + " 0 Z"
            }
        }
    }
}
