import QtQuick
import Tessaline.Kit

// A one-line field of the onboarding, underlined, with a placeholder.
Item {
    id: field

    property string placeholder
    property string initialText
    property color ink: "white"
    property color faintInk: "gray"
    signal edited(string text)

    // Takes the keyboard into the field.
    function takeFocus() { input.forceActiveFocus() }

    height: 52
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholder

    TextInput {
        id: input
        anchors.fill: parent
        anchors.bottomMargin: 8
        verticalAlignment: TextInput.AlignVCenter
        text: field.initialText
        color: field.ink
        font.family: Fonts.roundedFamily
        font.pointSize: Fonts.points(22)
        selectByMouse: true
        onTextEdited: field.edited(text)
    }
    Text {
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        visible: input.text.length === 0
        text: field.placeholder
        color: field.faintInk
        font: input.font
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: field.faintInk
    }
    MouseArea {
        anchors.fill: parent
        onPressed: mouse => { input.forceActiveFocus(); mouse.accepted = false }
    }
}
