import QtQuick
import Tessaline.Kit

// The connection card of one service: its name, what connecting grants,
// and "Not now". The connect button comes with the managed connections.
Item {
    id: card

    required property QtObject model

    implicitWidth: 520
    implicitHeight: column.implicitHeight + 28

    Rectangle {
        anchors.fill: parent
        radius: 22
        color: Qt.rgba(0.045, 0.045, 0.045, 0.96)
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 12

        Column {
            width: parent.width - 24
            spacing: 5
            Text {
                objectName: "title"
                text: card.model.title
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(21)
                font.weight: Font.DemiBold
                color: "white"
            }
            Text {
                objectName: "subtitle"
                width: parent.width
                wrapMode: Text.Wrap
                text: card.model.subtitle
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(14)
                color: KitPalette.withOpacity("white", 0.56)
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: KitPalette.withOpacity("white", 0.12)
        }

        Row {
            spacing: 6
            Text {
                text: Symbols.glyph("lock.fill")
                font.family: Symbols.family
                font.pointSize: Fonts.points(13)
                color: KitPalette.withOpacity("white", 0.55)
            }
            Text {
                objectName: "scope"
                text: card.model.scope
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(13)
                color: KitPalette.withOpacity("white", 0.55)
            }
        }

        Text {
            objectName: "error"
            visible: card.model.errorText.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: card.model.errorText
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12)
            color: KitPalette.withOpacity("white", 0.6)
        }

        Item {
            width: parent.width
            height: notNow.implicitHeight
            Text {
                id: notNow
                objectName: "notNow"
                anchors.right: parent.right
                text: "Not now"
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(14)
                color: KitPalette.withOpacity("white", 0.55)
                MouseArea {
                    anchors.fill: parent
                    onClicked: card.model.dismiss()
                }
            }
        }
    }

    Rectangle {
        objectName: "close"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        width: 28
        height: 28
        radius: 14
        color: KitPalette.withOpacity("white", 0.055)
        Accessible.name: "Dismiss connection request"
        Text {
            anchors.centerIn: parent
            text: Symbols.glyph("xmark")
            font.family: Symbols.family
            font.pointSize: Fonts.points(13)
            color: KitPalette.withOpacity("white", 0.8)
        }
        MouseArea {
            anchors.fill: parent
            onClicked: card.model.dismiss()
        }
    }
}
