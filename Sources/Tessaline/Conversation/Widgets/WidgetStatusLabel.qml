import QtQuick
import QtQuick.Shapes
import Tessaline.Kit
import Tessaline.Motion

// The status line of an editable widget's write: a spinner and the text
// while working, a check in green when done, a warning in orange (two lines
// at most) when failed, nothing when idle. `kind` is the WidgetStatus case.
Row {
    id: label

    property string kind: "idle"
    property string text
    property bool reduceMotion: ReduceMotion.enabled
    readonly property color tint: kind === "done" ? KitPalette.spring
                                : kind === "failed" ? KitPalette.orange
                                : KitPalette.withOpacity("white", 0.55)

    visible: kind !== "idle"
    spacing: kind === "working" ? 5 : 4

    Item {
        anchors.verticalCenter: parent.verticalCenter
        visible: label.kind === "working"
        width: 10
        height: 10
        Shape {
            anchors.fill: parent
            RotationAnimation on rotation {
                running: label.kind === "working" && !label.reduceMotion
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
            }
            ShapePath {
                strokeColor: KitPalette.withOpacity("white", 0.6)
                strokeWidth: 1.5
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc { centerX: 5; centerY: 5; radiusX: 4; radiusY: 4; startAngle: 0; sweepAngle: 270 }
            }
        }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        visible: label.kind === "done" || label.kind === "failed"
        text: visible ? Symbols.glyph(label.kind === "done" ? "checkmark.circle.fill" : "exclamationmark.triangle.fill") : ""
        font.family: Symbols.family
        font.pointSize: Fonts.points(10.5)
        color: label.tint
    }
    Text {
        objectName: "statusText"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, 300)
        text: label.text
        wrapMode: Text.Wrap
        maximumLineCount: label.kind === "failed" ? 2 : 1
        elide: Text.ElideRight
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(10.5)
        font.weight: label.kind === "done" ? Font.DemiBold : Font.Medium
        color: label.tint
    }
}
