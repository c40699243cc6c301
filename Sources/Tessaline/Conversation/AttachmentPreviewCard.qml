import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Conversation

// One attached file as a card: its square thumbnail (the picture, a PDF's
// first page, or the kind's symbol) with the name under it and, when the
// card may be removed, a round remove button over its top-right corner. A
// delegate of an attachment row.
Column {
    id: card

    required property string attachmentId
    required property string kind
    required property string filename
    required property string base64
    required property real thumbnailSide
    required property real nameWidth
    required property string placeholderSymbol
    property bool removable: false
    signal remove()

    spacing: 4

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: card.thumbnailSide
        height: card.thumbnailSide

        Item {
            id: picture
            anchors.fill: parent
            layer.enabled: true
            layer.effect: OpacityMask { maskSource: roundedShape }

            Rectangle {
                anchors.fill: parent
                visible: !thumbnail.available
                color: Qt.rgba(1, 1, 1, 0.08)
                Text {
                    anchors.centerIn: parent
                    text: Symbols.glyph(card.placeholderSymbol)
                    color: Qt.rgba(1, 1, 1, 0.45)
                    font.family: Symbols.family
                    font.pointSize: Fonts.points(20)
                }
            }
            AttachmentThumbnail {
                id: thumbnail
                anchors.fill: parent
                attachmentId: card.attachmentId
                kind: card.kind
                base64: card.base64
            }
        }
        ContinuousRectangle {
            id: roundedShape
            anchors.fill: parent
            radius: 12
            visible: false
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }
        NotchGlassIconButtonStyle {
            objectName: "removeAttachment"
            visible: card.removable
            x: parent.width - width / 2 - 15 + 7
            y: -7
            onClicked: card.remove()
            Text {
                anchors.centerIn: parent
                text: Symbols.glyph("xmark")
                color: "white"
                font.family: Symbols.family
                font.pointSize: Fonts.points(11)
                font.weight: Font.DemiBold
            }
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, card.nameWidth)
        text: card.filename
        elide: Text.ElideMiddle
        color: Qt.rgba(1, 1, 1, 0.55)
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(10)
    }
}
