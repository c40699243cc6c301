import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Onboarding

// The full-screen presentation's capsule button: the ultra-thin material
// under a white (prominent) or black fill, a white outline (full and 1.5
// wide when selected), a soft white glow when prominent and enabled;
// pressed it shrinks to 0.975 (ease-out 0.14 s), disabled it fades to 0.64.
// The label keeps its own font; `textColor` is the colour for it.
T.AbstractButton {
    id: control

    property bool selected: false
    property bool prominent: false
    // How long a change of `selected` or `prominent` takes (ease-in-out);
    // 0: it jumps.
    property int changeDuration: 0
    readonly property var look: OnboardingStyle.presetTwoButtonLook(selected, prominent, enabled, pressed)
    readonly property color textColor: look.text

    padding: 0
    opacity: look.opacity
    scale: look.scale
    Behavior on scale { NumberAnimation { duration: control.look.pressDuration; easing.type: Easing.OutQuad } }

    background: Item {
        RectangularGlow {
            anchors.fill: parent
            glowRadius: control.look.glowRadius
            cornerRadius: height / 2 + glowRadius
            color: control.look.glow
            visible: control.look.glow.a > 0
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: GlassStyle.ultraThinMaterial
        }
        Rectangle {
            objectName: "presetTwoFill"
            anchors.fill: parent
            radius: height / 2
            color: control.look.fill
            Behavior on color {
                enabled: control.changeDuration > 0 && !control.pressed
                ColorAnimation { duration: control.changeDuration; easing.type: Easing.InOutQuad }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.color: control.look.outline
            border.width: control.look.outlineWidth
            Behavior on border.color {
                enabled: control.changeDuration > 0
                ColorAnimation { duration: control.changeDuration; easing.type: Easing.InOutQuad }
            }
        }
    }
}
