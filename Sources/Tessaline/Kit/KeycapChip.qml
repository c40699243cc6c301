import QtQuick
import Tessaline.Kit

// A keyboard key's label as a small glass keycap: the label in semibold
// white, side padding growing with the font (9 points at 14), 3 above and
// below.
GlassSurface {
    id: chip

    property string label
    property real fontSize: 14

    cornerRadius: 8
    tint: 0.14
    implicitWidth: text.implicitWidth + 2 * fontSize * 9 / 14
    implicitHeight: text.implicitHeight + 6

    Text {
        id: text
        x: chip.fontSize * 9 / 14
        y: 3
        text: chip.label
        color: Qt.rgba(1, 1, 1, 0.9)
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(chip.fontSize)
        font.weight: Font.DemiBold
    }
}
