import QtQuick
import QtQuick.Shapes
import Tessaline.Kit

// A 1-point (or `lineWidth`) line inside a rounded rectangle with continuous
// corners of `radius`.
Shape {
    id: outline

    property real radius: 0
    property color color: "white"
    property real lineWidth: 1

    layer.enabled: true
    layer.samples: 4
    ShapePath {
        strokeColor: outline.color
        strokeWidth: outline.lineWidth
        fillColor: "transparent"
        PathSvg { path: GlassStyle.continuousRectPath(outline.width, outline.height, outline.radius, outline.lineWidth / 2) }
    }
}
