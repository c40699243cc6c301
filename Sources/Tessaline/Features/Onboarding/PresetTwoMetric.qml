import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit

// A 230 × 116 capsule with a small spaced caption over a large value:
// white on clear, or, glowing, black on white with a blue and a white glow.
Item {
    id: metric

    property string label
    property string value
    property bool glows: false

    width: 230
    height: 116

    RectangularGlow {
        anchors.fill: parent
        visible: metric.glows
        glowRadius: 24
        cornerRadius: height / 2 + glowRadius
        color: Qt.rgba(0.0, 0.48, 1.0, 0.30)
    }
    RectangularGlow {
        anchors.fill: parent
        visible: metric.glows
        glowRadius: 10
        cornerRadius: height / 2 + glowRadius
        color: Qt.rgba(1, 1, 1, 0.22)
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: metric.glows ? Qt.rgba(1, 1, 1, 0.92) : "transparent"
        border.color: metric.glows ? "white" : Qt.rgba(1, 1, 1, 0.62)
        border.width: 1
    }
    Column {
        anchors.centerIn: parent
        spacing: 8
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: metric.label
            textFormat: Text.PlainText
            color: metric.glows ? "black" : "white"
            font.family: Fonts.roundedFamily
            font.pointSize: Fonts.points(11)
            font.weight: Font.Thin
            font.letterSpacing: 2
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: metric.value
            textFormat: Text.PlainText
            color: metric.glows ? "black" : "white"
            font.family: Fonts.roundedFamily
            font.pointSize: Fonts.points(30)
            font.weight: Font.Thin
        }
    }
}
