import QtQuick
import Tessaline.Kit

// The review card of one agent action held by the backend: its mark, its
// title and, once settled, how the request ended.
Item {
    id: card

    required property QtObject model

    implicitWidth: Math.min(540, column.implicitWidth)
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            Text {
                objectName: "icon"
                text: Symbols.glyph(card.model.iconSymbol)
                font.family: Symbols.family
                font.pointSize: Fonts.points(15)
                color: "white"
            }
            Text {
                objectName: "title"
                text: card.model.title
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(15)
                font.weight: Font.DemiBold
                color: "white"
            }
        }
        Text {
            objectName: "endLine"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: card.model.finished
            text: card.model.endLine
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(13)
            color: KitPalette.withOpacity("white", 0.6)
        }
    }
}
