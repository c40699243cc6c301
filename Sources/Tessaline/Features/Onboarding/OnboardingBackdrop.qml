import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Tessaline.Onboarding

// The backdrop behind the stages: a base (opaque pale blue under reduce
// transparency, else white 48 % over whatever lies behind), a soft blue glow
// up and to the left and a faint ring down and to the right. Clipped to its
// bounds; it takes no input.
Item {
    id: backdrop

    readonly property var look: OnboardingStyle.backdrop
    property bool reduceTransparency: ReduceTransparency.enabled

    clip: true
    enabled: false

    Rectangle {
        objectName: "backdropBase"
        anchors.fill: parent
        color: backdrop.reduceTransparency ? backdrop.look.opaqueBase : backdrop.look.translucentBase
    }
    Shape {
        id: glow
        width: backdrop.look.glowWidth
        height: backdrop.look.glowHeight
        x: (backdrop.width - width) / 2 + backdrop.look.glowX
        y: (backdrop.height - height) / 2 + backdrop.look.glowY
        rotation: backdrop.look.glowRotation
        layer.enabled: true
        layer.effect: Effects.GaussianBlur { radius: 2; samples: 5; deviation: backdrop.look.glowBlur }
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: glow.width; y2: glow.height
                GradientStop { position: 0; color: backdrop.look.glowFrom }
                GradientStop { position: 1; color: backdrop.look.glowTo }
            }
            PathAngleArc {
                centerX: glow.width / 2; centerY: glow.height / 2
                radiusX: glow.width / 2; radiusY: glow.height / 2
                startAngle: 0; sweepAngle: 360
            }
        }
    }
    Shape {
        id: ring
        width: backdrop.look.ringWidth
        height: backdrop.look.ringHeight
        x: (backdrop.width - width) / 2 + backdrop.look.ringX
        y: (backdrop.height - height) / 2 + backdrop.look.ringY
        rotation: backdrop.look.ringRotation
        ShapePath {
            fillColor: backdrop.look.ringFill
            strokeColor: backdrop.look.ringStroke
            strokeWidth: 1
            PathAngleArc {
                centerX: ring.width / 2; centerY: ring.height / 2
                radiusX: ring.width / 2 - 0.5; radiusY: ring.height / 2 - 0.5
                startAngle: 0; sweepAngle: 360
            }
        }
    }
}
