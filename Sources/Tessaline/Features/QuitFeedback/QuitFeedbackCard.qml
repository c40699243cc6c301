import QtQuick
import Tessaline.Kit
import Tessaline.QuitFeedback

// The card that asks for a parting note when the user quits: the note,
// typed into a field edged in the card's warm accent.
Item {
    id: card

    required property QuitFeedback quitFeedback
    property color warm: "white"

    Rectangle {
        anchors { fill: parent; topMargin: 10; bottomMargin: 16; leftMargin: 30; rightMargin: 30 }
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.05)
        border.color: Qt.rgba(card.warm.r, card.warm.g, card.warm.b, 0.5)
        border.width: 1

        TextEdit {
            anchors { fill: parent; margins: 12 }
            wrapMode: TextEdit.Wrap
            color: "white"
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(13)
            readOnly: card.quitFeedback.isSending
            text: card.quitFeedback.text
            onTextChanged: if (text !== card.quitFeedback.text) card.quitFeedback.text = text
        }
    }
}
