import QtQuick
import Tessaline.Kit

// A button of the dictation's result panel: a label with its symbol on a
// rounded glass plate, the primary one stronger.
Item {
    id: button

    property bool primary: false
    property string label
    property string symbol
    signal clicked()

    implicitHeight: content.implicitHeight + 14
    implicitWidth: content.implicitWidth

    scale: area.pressed ? 0.98 : 1

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: Qt.rgba(1, 1, 1, button.primary ? 0.18 : 0.09)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, button.primary ? 0.20 : 0.10)
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 5
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Symbols.glyph(button.symbol)
            font.family: Symbols.family
            font.pointSize: Fonts.points(13)
            color: label.color
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            color: Qt.rgba(1, 1, 1, button.primary ? 0.96 : 0.84)
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(13)
            font.weight: Font.DemiBold
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
