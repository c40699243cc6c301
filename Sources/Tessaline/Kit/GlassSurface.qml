import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit

// Puts its content on glass with corners of `cornerRadius`: the material
// under a white wash of opacity `tint` behind it, a fine light edge over it,
// and the whole clipped to the rounded rectangle. `material` "light" puts it
// on the light page's material instead (GlassStyle).
Item {
    id: glass

    property real cornerRadius: 0
    property real tint: 0
    property string material: "ultraThin"
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    GlassPlate {
        anchors.fill: parent
        part: "background"
        material: glass.material
        cornerRadius: glass.cornerRadius
        tint: glass.tint
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    GlassPlate {
        anchors.fill: parent
        part: "rim"
        material: glass.material
        cornerRadius: glass.cornerRadius
    }
    ContinuousRectangle {
        id: clipShape
        anchors.fill: parent
        radius: glass.cornerRadius
        visible: false
    }

    layer.enabled: width > 0 && height > 0
    layer.effect: OpacityMask {
        maskSource: clipShape
    }
}
