import QtQuick
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Widgets

// The connection card of one service, drawn from plain values: its image
// and name, what connecting grants, Connect and "Not now".
Item {
    id: card

    property string appID
    property string title
    property string subtitle
    property string scope
    property bool busy: false
    property string errorText
    signal connectPressed()
    signal dismissPressed()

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

        Row {
            width: parent.width - 24
            spacing: 12
            Rectangle {
                objectName: "appImage"
                width: 60
                height: 60
                radius: 14
                clip: true
                color: card.appID === "googlesheets" ? Qt.rgba(0.04, 0.1, 0.065, 1) : "transparent"
                readonly property string iconName: WidgetStyle.serviceIconName(card.appID)
                readonly property var look: WidgetStyle.iconLook(iconName, "app.fill", 60)
                // The service's image or drawn mark.
                WidgetIconView {
                    anchors.centerIn: parent
                    visible: parent.look.kind === "image" || parent.look.kind === "mark"
                    iconName: parent.iconName
                    symbolName: "app.fill"
                    size: card.appID === "googlesheets" ? 50 : 60
                }
                Text {
                    anchors.centerIn: parent
                    visible: parent.look.kind === "symbol"
                    text: Symbols.glyph(parent.look.symbol || "app.fill")
                    font.family: Symbols.family
                    font.pointSize: Fonts.points(24)
                    color: KitPalette.withOpacity("white", 0.5)
                }
            }
        Column {
            width: parent.width - 72
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Text {
                objectName: "title"
                text: card.title
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(21)
                font.weight: Font.DemiBold
                color: "white"
            }
            Text {
                objectName: "subtitle"
                width: parent.width
                wrapMode: Text.Wrap
                text: card.subtitle
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(14)
                color: KitPalette.withOpacity("white", 0.56)
            }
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
                text: card.scope
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(13)
                color: KitPalette.withOpacity("white", 0.55)
            }
        }

        Text {
            objectName: "error"
            visible: card.errorText.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: card.errorText
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12)
            color: KitPalette.withOpacity("white", 0.6)
        }

        Row {
            anchors.right: parent.right
            spacing: 20
            Rectangle {
                objectName: "connectButton"
                width: 120
                height: 34
                radius: 17
                color: "white"
                opacity: card.busy ? 0.6 : 1
                Text {
                    objectName: "connectTitle"
                    anchors.centerIn: parent
                    text: card.busy ? "Connecting…" : "Connect"
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(14)
                    font.weight: Font.DemiBold
                    color: "black"
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !card.busy
                    onClicked: card.connectPressed()
                }
            }
            Text {
                id: notNow
                objectName: "notNow"
                anchors.verticalCenter: parent.verticalCenter
                text: "Not now"
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(14)
                color: KitPalette.withOpacity("white", 0.55)
                MouseArea {
                    anchors.fill: parent
                    onClicked: card.dismissPressed()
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
            onClicked: card.dismissPressed()
        }
    }
}
