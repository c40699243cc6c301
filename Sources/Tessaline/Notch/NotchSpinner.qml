import QtQuick
import QtQuick.Shapes
import Tessaline.Motion

// The small indeterminate spinner of the closed notch: a white
// three-quarter ring turning once a second (at rest under reduce motion).
Item {
    id: spinner

    width: 12
    height: 12

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            strokeColor: "white"
            strokeWidth: 1.6
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap

            PathAngleArc {
                centerX: spinner.width / 2
                centerY: spinner.height / 2
                radiusX: spinner.width / 2 - 1
                radiusY: spinner.height / 2 - 1
                startAngle: 0
                sweepAngle: 270
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible && !ReduceMotion.enabled
        }
    }
}
