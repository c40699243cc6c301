import QtQuick
import Tessaline.Kit
import Tessaline.Widgets

// A row led by a small grey symbol (14 points, centred in 18) and, 14 to
// its right, the content, both centred vertically. The content is one item;
// it may take the row's remaining width (parent.width).
Item {
    id: row

    property string symbol
    default property alias content: holder.data

    implicitWidth: 32 + holder.childrenRect.width
    implicitHeight: Math.max(glyph.implicitHeight, holder.childrenRect.height)

    Text {
        id: glyph
        objectName: "rowSymbol"
        width: 18
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: Symbols.glyph(row.symbol)
        font.family: Symbols.family
        font.pointSize: Fonts.points(14)
        color: GSurface.textSecondary
    }
    Item {
        id: holder
        x: 32
        width: Math.max(0, row.width - 32)
        height: childrenRect.height
        anchors.verticalCenter: parent.verticalCenter
    }
}
