import QtQuick
import Tessaline.Kit
import Tessaline.Conversation

// The open notch's conversation: for now the question field, which sends
// its question on Return. It publishes the height it measures to the
// conversation, which sizes the notch by it.
Item {
    id: view

    required property ConversationViewModel conversation

    Rectangle {
        id: field

        anchors { top: parent.top; left: parent.left; right: parent.right; topMargin: 8; leftMargin: 34; rightMargin: 66 }
        height: 36
        radius: 12
        color: Qt.rgba(1, 1, 1, 0.06)
        border.color: Qt.rgba(1, 1, 1, input.activeFocus ? 0.22 : 0.1)
        border.width: 0.7

        TextInput {
            id: input

            anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            color: "white"
            selectionColor: KitPalette.azure
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(14)
            text: view.conversation.inputText
            onTextEdited: view.conversation.inputText = text
            onAccepted: view.conversation.send()
        }

        onHeightChanged: view.conversation.searchBoxHeight = height
        Component.onCompleted: view.conversation.searchBoxHeight = height
    }
}
