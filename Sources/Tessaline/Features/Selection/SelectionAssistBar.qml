import QtQuick
import Tessaline.Kit
import Tessaline.Selection

// The selection-assist bar shown as the open notch's face: for now the
// sentence of a failed action.
Item {
    id: bar

    required property SelectionAssistController controller

    Text {
        anchors { fill: parent; leftMargin: 32; rightMargin: 32 }
        verticalAlignment: Text.AlignVCenter
        text: bar.controller.failureText
        color: Qt.rgba(1, 1, 1, 0.8)
        elide: Text.ElideRight
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(13)
    }
}
