import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Settings
import Tessaline.Onboarding

// A large keycap of one hold key (118 square, corners of 30): its glyph
// over its word, white while released, blue, glowing and scaled by 1.06
// while `isHeld`, with a spring of response 0.28 s and damping 0.72.
Item {
    id: keycap

    property string trigger: "fn"
    property bool isHeld: false
    readonly property var names: HotkeyKeys.names(trigger)
    property real lit: isHeld ? 1 : 0
    Behavior on lit { SpringAnimation { spring: 3.2; damping: 0.72; epsilon: 0.01 } }

    width: 118
    height: 118
    scale: 1 + 0.06 * lit
    Accessible.role: Accessible.Graphic
    Accessible.name: names.label + (isHeld ? ", pressed" : "")

    RectangularGlow {
        anchors.fill: parent
        glowRadius: keycap.isHeld ? 30 : 16
        cornerRadius: 30 + glowRadius
        color: keycap.isHeld ? Qt.rgba(0.0, 0.48, 1.0, 0.75) : Qt.rgba(1, 1, 1, 0.16)
    }
    Rectangle {
        anchors.fill: parent
        radius: 30
        color: Qt.tint(Qt.rgba(1, 1, 1, 0.94), Qt.rgba(0.0, 0.48, 1.0, keycap.lit))
        border.color: Qt.rgba(1, 1, 1, 0.88)
        border.width: 1
    }
    Column {
        anchors.centerIn: parent
        spacing: 7
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: keycap.names.glyph
            color: keycap.isHeld ? "white" : "black"
            font.family: Fonts.roundedFamily
            font.pointSize: Fonts.points(40)
            font.weight: Font.Light
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: keycap.names.keycapWord
            color: keycap.isHeld ? "white" : "black"
            font.family: Fonts.roundedFamily
            font.pointSize: Fonts.points(11)
            font.weight: Font.Thin
        }
    }
}
