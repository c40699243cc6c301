import QtQuick
import Tessaline.Kit
import Tessaline.Widgets

// The Google-style card: its content stacked top to bottom without spacing
// (a column layout: items take the width with Layout.fillWidth) on a sheet
// of GSurface.base with corners of 11, in a ring of glass 7 wide.
GlassTrayCard {
    sheet: GSurface.base
    sheetRadius: 11
    inset: 7
}
