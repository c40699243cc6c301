import QtQuick
import QtQuick.Templates as T
import Tessaline.Kit
import Tessaline.Onboarding

// The onboarding's secondary button: `text` in ink, 13 semibold, 20 of
// side padding, 42 high, on glass with corners of 11 under a faint white
// fill; pressed it shrinks to 0.985 (ease-out 0.12 s).
T.AbstractButton {
    id: control

    readonly property var look: OnboardingStyle.secondaryButtonLook(pressed)
    readonly property var metrics: OnboardingStyle.primaryButton

    implicitWidth: label.implicitWidth + 2 * metrics.secondaryPadding
    implicitHeight: metrics.secondaryHeight
    scale: look.scale
    Behavior on scale { NumberAnimation { duration: control.look.pressDuration; easing.type: Easing.OutQuad } }
    Accessible.name: text

    background: GlassSurface {
        cornerRadius: control.metrics.secondaryRadius
        tint: control.look.glassTint
        ContinuousRectangle {
            width: control.width
            height: control.height
            radius: control.metrics.secondaryRadius
            color: control.look.fill
        }
    }
    contentItem: Text {
        id: label
        text: control.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.look.text
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(control.metrics.secondaryFontSize)
        font.weight: Font.DemiBold
    }
}
