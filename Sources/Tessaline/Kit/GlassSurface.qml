import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit

// Puts its content on glass with corners of `cornerRadius`: the material
// under a white wash of opacity `tint` behind it, a fine light edge over it,
// and the whole clipped to the rounded rectangle.
Item {
    id: glass

    property real cornerRadius: 0
    property real tint: 0
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    GlassPlate {
        anchors.fill: parent
        part: "background"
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
