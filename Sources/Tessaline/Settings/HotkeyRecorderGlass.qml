import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit

// The recorder's glass look: with `usesGlass` the content sits on glass of
// corner radius 11 and tint 0.08 (as a GlassSurface) and is clipped to it;
// without it the content is shown unchanged.
Item {
    id: wrapper

    property bool usesGlass: false
    readonly property real cornerRadius: 11
    readonly property real tint: 0.08
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    GlassPlate {
        anchors.fill: parent
        visible: wrapper.usesGlass
        part: "background"
        cornerRadius: wrapper.cornerRadius
        tint: wrapper.tint
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    GlassPlate {
        anchors.fill: parent
        visible: wrapper.usesGlass
        part: "rim"
        cornerRadius: wrapper.cornerRadius
    }
    ContinuousRectangle {
        id: clipShape
        anchors.fill: parent
        radius: wrapper.cornerRadius
        visible: false
    }

    layer.enabled: wrapper.usesGlass && width > 0 && height > 0
    layer.effect: OpacityMask {
        maskSource: clipShape
    }
}
