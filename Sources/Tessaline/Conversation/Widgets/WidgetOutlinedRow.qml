import QtQuick
import Tessaline.Kit

// A row in a thin rounded outline, azure while `accented`: an optional
// symbol at the left and the content beside it, at least `minHeight` high.
Item {
    id: row

    property string symbol
    property bool accented: false
    property real minHeight: 0
    default property alias content: holder.data

    implicitWidth: 300
    implicitHeight: Math.max(minHeight, line.height + 18)

    Row {
        id: line
        x: 13
        y: 9
        width: parent.width - 26
        spacing: 12

        Text {
            visible: row.symbol !== ""
            width: 20
            height: 19
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: visible ? Symbols.glyph(row.symbol) : ""
            font.family: Symbols.family
            font.pointSize: Fonts.points(15)
            color: KitPalette.withOpacity("white", 0.48)
        }
        Item {
            id: holder
            width: line.width - (row.symbol !== "" ? 32 : 0)
            height: childrenRect.height
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: row.accented ? KitPalette.withOpacity(KitPalette.azure, 0.85) : KitPalette.withOpacity("white", 0.13)
    }
}
