import QtQuick
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Widgets

// A widget icon at `size`: the service's image when there is one, else its
// drawn mark or its symbol (13 points, whatever the size). `iconName` is the
// WidgetIcon case name, `symbolName` the symbol of the "symbol" case.
Item {
    id: view

    property string iconName
    property string symbolName
    property real size: 31
    readonly property var look: WidgetStyle.iconLook(iconName, symbolName, size)

    implicitWidth: look.kind === "symbol" ? glyph.implicitWidth : look.kind === "none" ? 0 : size
    implicitHeight: look.kind === "symbol" ? glyph.implicitHeight : look.kind === "none" ? 0 : size

    Image {
        objectName: "iconImage"
        anchors.centerIn: parent
        visible: view.look.kind === "image"
        width: view.look.side || 0
        height: width
        source: view.look.kind === "image" ? view.look.source : ""
        sourceSize: Qt.size(Math.ceil(width * 2), Math.ceil(height * 2))
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }
    Loader {
        objectName: "iconMark"
        anchors.centerIn: parent
        active: view.look.kind === "mark"
        width: view.look.side || 0
        height: width
        sourceComponent: {
            switch (view.look.mark) {
            case "GmailMark": return gmail
            case "GoogleCalendarMark": return calendar
            case "GoogleDriveMark": return drive
            case "GoogleDocsMark": return docs
            case "GoogleSheetsMark": return sheets
            default: return g
            }
        }
    }
    Text {
        id: glyph
        objectName: "iconSymbol"
        anchors.centerIn: parent
        visible: view.look.kind === "symbol"
        text: visible ? Symbols.glyph(view.look.symbol) : ""
        font.family: Symbols.family
        font.pointSize: Fonts.points(13)
        font.weight: Font.DemiBold
        color: KitPalette.withOpacity("white", 0.45)
    }

    Component { id: g; GoogleGMark {} }
    Component { id: gmail; GmailMark {} }
    Component { id: calendar; GoogleCalendarMark {} }
    Component { id: drive; GoogleDriveMark {} }
    Component { id: docs; GoogleDocsMark {} }
    Component { id: sheets; GoogleSheetsMark {} }
}
