import QtQuick
import QtQuick.Templates as T
import Tessaline.Kit
import Tessaline.Onboarding

// The onboarding's secondary button: `text` in ink, 13 semibold, after the
// symbol `symbol` when there is one, 20 of side padding, 42 high, on the
// light page's glass with corners of 11 under a faint white fill; pressed
// it shrinks to 0.985 (ease-out 0.12 s).
T.AbstractButton {
    id: control

    readonly property var look: OnboardingStyle.secondaryButtonLook(pressed)
    readonly property var metrics: OnboardingStyle.primaryButton
    // A system image shown before the text ("arrow.left" for Back).
    property string symbol: ""

    implicitWidth: label.implicitWidth + 2 * metrics.secondaryPadding
    implicitHeight: metrics.secondaryHeight
    scale: look.scale
    Behavior on scale { NumberAnimation { duration: control.look.pressDuration; easing.type: Easing.OutQuad } }
    Accessible.name: text

    background: GlassSurface {
        cornerRadius: control.metrics.secondaryRadius
        tint: control.look.glassTint
        material: "light"
        ContinuousRectangle {
            width: control.width
            height: control.height
            radius: control.metrics.secondaryRadius
            color: control.look.fill
        }
    }
    contentItem: Item {
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 6
            Text {
                objectName: "buttonSymbol"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.symbol.length > 0
                text: control.symbol.length > 0 ? Symbols.glyph(control.symbol) : ""
                color: control.look.text
                font.family: Symbols.family
                font.pixelSize: Math.round(control.metrics.secondaryFontSize + 2)
            }
            Text {
                objectName: "buttonTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                color: control.look.text
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(control.metrics.secondaryFontSize)
                font.weight: Font.DemiBold
            }
        }
    }
}
