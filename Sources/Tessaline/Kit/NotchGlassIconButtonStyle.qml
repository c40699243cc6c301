import QtQuick
import QtQuick.Templates as T
import Tessaline.Kit

// A round icon button in the notch glass look: the label framed to exactly
// 30 × 30 on a plain (not prominent) azure-tinted glass circle, hit only
// inside the circle, dimmed while pressed.
T.AbstractButton {
    id: control

    default property alias label: frame.data

    padding: 0
    implicitWidth: GlassStyle.iconButtonSize
    implicitHeight: GlassStyle.iconButtonSize
    opacity: GlassStyle.buttonOpacity(control.pressed)
    hoverEnabled: true
    containmentMask: QtObject {
        function contains(point: point): bool {
            return GlassStyle.circleContains(GlassStyle.iconButtonSize, point)
        }
    }

    contentItem: NotchGlassSurface {
        prominent: false
        tint: KitPalette.azure

        Item {
            id: frame
            width: GlassStyle.iconButtonSize
            height: GlassStyle.iconButtonSize
        }
    }
    background: null
}
