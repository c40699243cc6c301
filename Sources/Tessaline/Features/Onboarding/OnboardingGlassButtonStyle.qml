import QtQuick
import QtQuick.Templates as T
import Tessaline.Kit
import Tessaline.Onboarding

// The onboarding's glass button: its label (which keeps its own font and
// size) in white on blue when prominent and enabled, else in ink 66 % on a
// faint white fill, on the light page's glass with corners of `cornerRadius`; pressed it
// shrinks to 0.985, disabled it fades to 0.7. The pressed state eases out
// over 0.12 s.
T.AbstractButton {
    id: control

    property bool prominent: false
    property real cornerRadius: 11
    readonly property var look: OnboardingStyle.glassButtonLook(prominent, enabled, pressed)
    readonly property color textColor: look.text

    padding: 0
    opacity: look.opacity
    scale: look.scale
    Behavior on scale { NumberAnimation { duration: control.look.pressDuration; easing.type: Easing.OutQuad } }

    background: GlassSurface {
        cornerRadius: control.cornerRadius
        tint: control.look.glassTint
        material: "light"
        ContinuousRectangle {
            width: control.width
            height: control.height
            radius: control.cornerRadius
            color: control.look.fill
            Behavior on color { ColorAnimation { duration: control.look.pressDuration; easing.type: Easing.OutQuad } }
        }
    }
}
