import QtQuick
import Tessaline.Kit

// A capsule button of the onboarding's stages.
Rectangle {
    id: button

    property string label
    property color ink: "black"
    property color fill: "white"
    property color outline: "transparent"
    signal clicked()

    height: 52
    radius: height / 2
    color: fill
    border.color: outline
    border.width: outline.a > 0 ? 1 : 0
    opacity: enabled ? (area.pressed ? 0.8 : 1) : 0.5

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (button.enabled) button.clicked()

    Text {
        anchors.centerIn: parent
        text: button.label
        color: button.ink
        font.family: Fonts.roundedFamily
        font.pointSize: Fonts.points(17)
        font.weight: Font.Medium
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
