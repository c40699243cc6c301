import QtQuick
import Tessaline.Kit
import Tessaline.Motion

// The pill of glass the notch's buttons are drawn on: the material and, when
// `prominent`, an accent wash of `tint` behind the content; a slowly
// drifting inner glow, the rim and a hover wash over it.
Item {
    id: surface

    property bool prominent: false
    property color tint: "white"
    property bool reduceMotion: ReduceMotion.enabled
    readonly property bool hovered: hover.hovered
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    NotchGlassPlate {
        anchors.fill: parent
        part: "back"
        prominent: surface.prominent
        tint: surface.tint
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    NotchGlassPlate {
        objectName: "glassFront"
        anchors.fill: parent
        part: "front"
        prominent: surface.prominent
        tint: surface.tint
        hovered: hover.hovered
        reduceMotion: surface.reduceMotion
    }
    HoverHandler {
        id: hover
    }
}
