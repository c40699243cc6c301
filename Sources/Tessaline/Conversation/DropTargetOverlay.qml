import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Motion

// The frosted panel over the conversation while files are dragged onto the
// notch: a breathing border and "Drop to attach".
Item {
    id: overlay

    property bool pulse: false

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: GlassStyle.ultraThinMaterial
        border.width: 1.5
        border.color: Qt.rgba(1, 1, 1, 0.3 + 0.25 * breath.value)
    }
    QtObject {
        id: breath
        property real value: 0
        SequentialAnimation on value {
            loops: Animation.Infinite
            NumberAnimation { from: 0; to: 1; duration: 1100; easing: NotchAnim.easeInOut }
            NumberAnimation { from: 1; to: 0; duration: 1100; easing: NotchAnim.easeInOut }
        }
    }
    Column {
        anchors.centerIn: parent
        spacing: 8
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: arrow.implicitWidth
            height: arrow.implicitHeight
            Glow {
                anchors.fill: arrow
                source: arrow
                radius: 6
                color: Qt.rgba(1, 1, 1, 0.6)
            }
            Text {
                id: arrow
                text: Symbols.glyph("arrow.down.circle.fill")
                color: Qt.rgba(1, 1, 1, 0.9)
                font.family: Symbols.family
                font.pointSize: Fonts.points(26)
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Drop to attach")
            color: Qt.rgba(1, 1, 1, 0.75)
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(13)
            font.weight: Font.Medium
        }
    }
}
