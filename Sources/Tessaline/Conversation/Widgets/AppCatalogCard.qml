import QtQuick
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Widgets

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
                    Accessible.name: modelData.title + (modelData.connected ? ", Connected"
                                                        : modelData.busy ? ", Connecting" : ", Connect")

                    Column {
                        anchors.centerIn: parent
                        spacing: 6
                        Item {
                            width: 42
                            height: 42
                            anchors.horizontalCenter: parent.horizontalCenter
                            Rectangle {
                                anchors.fill: parent
                                radius: 10
                                clip: true
                                color: "transparent"
                                readonly property string iconName: WidgetStyle.serviceIconName(tile.modelData.id)
                                readonly property var look: WidgetStyle.iconLook(iconName, "app.fill", 42)
                                // The service's image or drawn mark.
                                WidgetIconView {
                                    objectName: "appIcon"
                                    anchors.centerIn: parent
                                    visible: parent.look.kind === "image" || parent.look.kind === "mark"
                                    iconName: parent.iconName
                                    symbolName: "app.fill"
                                    size: 42
                                }
                                Text {
                                    anchors.centerIn: parent
                                    visible: parent.look.kind === "symbol"
                                    text: Symbols.glyph(parent.look.symbol || "app.fill")
                                    font.family: Symbols.family
                                    font.pointSize: Fonts.points(30)
                                    color: KitPalette.withOpacity("white", 0.6)
                                }
                            }
                            Rectangle {
                                objectName: "badge"
                                x: parent.width - width / 2 + 7 - 9
                                y: -5
                                width: 18
                                height: 18
                                radius: 9
                                color: tile.modelData.connected ? Qt.rgba(0.1, 0.52, 0.95, 1) : Qt.rgba(0.22, 0.22, 0.22, 1)
                                border.width: 0.5
                                border.color: KitPalette.withOpacity("white", 0.12)
                                Text {
                                    objectName: "badgeGlyph"
                                    anchors.centerIn: parent
                                    text: tile.modelData.busy ? "…" : Symbols.glyph(tile.modelData.connected ? "checkmark" : "plus")
                                    font.family: tile.modelData.busy ? Fonts.defaultFamily : Symbols.family
                                    font.pointSize: Fonts.points(9)
                                    font.weight: Font.DemiBold
                                    color: KitPalette.withOpacity("white", 0.9)
                                }
                            }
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
