import QtQuick
import Tessaline.Kit
import Tessaline.BrackwelDictation

// The dictation panel in the open notch. For now the dictation's failure
// line, when it has one.
Item {
    id: panel

    required property BrackwelDictationViewModel dictation
    property real resultTextMaxHeight: 60

    implicitHeight: message.text !== "" ? message.implicitHeight + 12 : 0

    Text {
        id: message
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        horizontalAlignment: Text.AlignHCenter
        text: panel.dictation.errorText
        color: Qt.rgba(1, 1, 1, 0.8)
        wrapMode: Text.Wrap
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(13)
    }
}
