import QtQuick
import Tessaline.Kit

// The app catalogue: the services the user can connect, each marked
// connected or not; a tap on an unconnected one asks for its connection
// card. The model decides what is listed and what a tap does.
Item {
    id: card

    required property QtObject model

    implicitWidth: 580
    implicitHeight: column.implicitHeight + 28

    Component.onCompleted: card.model.refreshStore()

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
        spacing: 16

        Column {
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
                text: card.model.subtitle
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(13)
                color: KitPalette.withOpacity("white", 0.55)
            }
        }

        Grid {
            objectName: "grid"
            columns: 5
            spacing: 10
            width: parent.width

            Repeater {
                model: card.model.visibleApps
                delegate: Rectangle {
                    id: tile
                    required property var modelData
                    objectName: "tile_" + modelData.id
                    width: (column.width - 40) / 5
                    height: 76
                    radius: 15
                    color: KitPalette.withOpacity("white", 0.035)

                    Column {
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: Symbols.glyph(tile.modelData.connected ? "checkmark" : "plus")
                            font.family: Symbols.family
                            font.pointSize: Fonts.points(18)
                            color: KitPalette.withOpacity("white", 0.9)
                        }
                        Text {
                            objectName: "name"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tile.modelData.title
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(11)
                            font.weight: Font.Medium
                            color: KitPalette.withOpacity("white", 0.88)
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !tile.modelData.connected
                        onClicked: card.model.select(tile.modelData.id)
                    }
                }
            }
        }

        Text {
            objectName: "moreApps"
            visible: card.model.showsMoreApps
            text: "More apps"
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(14)
            color: KitPalette.withOpacity("white", 0.65)
            MouseArea {
                anchors.fill: parent
                onClicked: card.model.expand()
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
        Accessible.name: "Dismiss app catalog"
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
