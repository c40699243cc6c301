import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Tessaline.Kit

// The focus countdown's ring: an arc from twelve o'clock, clockwise, over
// `progress` of the circle, in the spring green with a soft glow.
Item {
    id: ring

    property real progress: 0.03

    width: 14
    height: 14

    Shape {
        id: arc

        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        layer.effect: DropShadow {
            radius: 3
            samples: 7
            color: KitPalette.withOpacity(KitPalette.spring, 0.6)
            transparentBorder: true
        }

        ShapePath {
            strokeColor: KitPalette.withOpacity(KitPalette.spring, 0.9)
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10

            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                // The stroke stays inside the 14 × 14 frame.
                radiusX: (ring.width - 2) / 2
                radiusY: (ring.height - 2) / 2
                startAngle: -90
                sweepAngle: 360 * ring.progress
            }
        }
    }
}
