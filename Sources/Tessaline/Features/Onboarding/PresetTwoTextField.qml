import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit

// A white capsule text field (56 high, 22 of padding, black 16-point text
// and caret, a white rim and a faint white glow); edited() carries every
// keystroke.
Item {
    id: field

    property string placeholder
    property string text
    signal edited(string text)
    function takeFocus() { input.forceActiveFocus() }

    implicitHeight: 56

    RectangularGlow {
        anchors.fill: parent
        glowRadius: 18
        cornerRadius: height / 2 + glowRadius
        color: Qt.rgba(1, 1, 1, 0.18)
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.94)
        border.color: "white"
        border.width: 1
    }
    TextInput {
        id: input
        anchors.fill: parent
        anchors.leftMargin: 22
        anchors.rightMargin: 22
        verticalAlignment: TextInput.AlignVCenter
        text: field.text
        color: "black"
        selectByMouse: true
        clip: true
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(16)
        Accessible.role: Accessible.EditableText
        Accessible.name: field.placeholder
        onTextEdited: field.edited(text)
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: input.text.length === 0
            text: field.placeholder
            color: Qt.rgba(0, 0, 0, 0.4)
            font: input.font
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.IBeamCursor
        onPressed: mouse => { input.forceActiveFocus(); mouse.accepted = false }
    }
}
