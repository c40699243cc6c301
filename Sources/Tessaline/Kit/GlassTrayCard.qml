import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Tessaline.Kit

// A card that holds its content on an inner sheet of `sheet` colour, framed
// by a ring of glass `inset` wide whose corners are concentric with the
// sheet's.
Item {
    id: card

    property color sheet: "black"
    property real sheetRadius: 0
    property real inset: 0
    default property alias content: column.data

    implicitWidth: column.implicitWidth + 2 * inset
    implicitHeight: column.implicitHeight + 2 * inset

    GlassSurface {
        anchors.fill: parent
        cornerRadius: card.sheetRadius + card.inset
        tint: GlassStyle.trayTint

        Item {
            id: sheetArea
            x: card.inset
            y: card.inset
            width: card.width - 2 * card.inset
            height: card.height - 2 * card.inset

            ContinuousRectangle {
                anchors.fill: parent
                radius: card.sheetRadius
                color: card.sheet
            }
            ColumnLayout {
                id: column
                anchors.fill: parent
                spacing: 0
            }
            ContinuousRectangle {
                id: sheetClip
                anchors.fill: parent
                radius: card.sheetRadius
                visible: false
            }
            layer.enabled: width > 0 && height > 0
            layer.effect: OpacityMask {
                maskSource: sheetClip
            }
        }
    }
}
