import QtQuick
import QtQuick.Templates as T
import Tessaline.Kit

// A text button in the notch glass look: its label (which brings its own
// padding and font) on a NotchGlassSurface of `prominent` and `tint`, the
// whole dimmed while pressed.
T.AbstractButton {
    id: control

    property bool prominent: false
    property color tint: KitPalette.azure
    default property alias label: glass.content

    padding: 0
    implicitWidth: glass.implicitWidth
    implicitHeight: glass.implicitHeight
    opacity: GlassStyle.buttonOpacity(control.pressed)
    hoverEnabled: true

    contentItem: NotchGlassSurface {
        id: glass
        prominent: control.prominent
        tint: control.tint
    }
    background: null
}
