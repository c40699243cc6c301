import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Onboarding

// The practice photograph of the point-and-ask stage: a potted fiddle-leaf
// fig cropped to fill a `size` square with continuous corners (plain white
// without the picture), a white edge and glow that turn aqua while the
// pointer is over it (with the shared spring), and the guide cursor over it
// while `guiding`, faded in and out over 0.25 s.
Item {
    id: plant

    property real size: 360
    property real cornerRadius: 28
    property bool guiding: false
    readonly property bool hovering: hover.hovered
    readonly property var look: OnboardingStyle.plant
    // 0 at rest, 1 while hovering, moved by the spring.
    property real lit: hovering ? 1 : 0
    Behavior on lit {
        enabled: !ReduceMotion.enabled
        NumberAnimation { duration: plant.look.hoverSpring.duration; easing: plant.look.hoverSpring.easing }
    }

    function mix(from, to) {
        return Qt.rgba(from.r + (to.r - from.r) * lit, from.g + (to.g - from.g) * lit,
                       from.b + (to.b - from.b) * lit, from.a + (to.a - from.a) * lit)
    }

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: look.accessibilityLabel

    HoverHandler { id: hover }

    ContinuousRectangle {
        id: shape
        anchors.fill: parent
        radius: plant.cornerRadius
        color: "white"
        visible: false
    }
    RectangularGlow {
        anchors.fill: parent
        glowRadius: plant.look.restGlowRadius + (plant.look.hoverGlowRadius - plant.look.restGlowRadius) * plant.lit
        spread: 0
        cornerRadius: plant.cornerRadius + glowRadius
        color: plant.mix(plant.look.restGlow, plant.look.hoverGlow)
    }
    Item {
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask { maskSource: shape }
        Rectangle {
            anchors.fill: parent
            color: "white"
        }
        Image {
            objectName: "plantPhoto"
            anchors.fill: parent
            source: OnboardingStyle.plantImage()
            fillMode: Image.PreserveAspectCrop
            smooth: true
            mipmap: true
            sourceSize: Qt.size(plant.size * 2, plant.size * 2)
        }
    }
    OnboardingOutline {
        objectName: "plantBorder"
        anchors.fill: parent
        radius: plant.cornerRadius
        lineWidth: plant.look.restBorderWidth + (plant.look.hoverBorderWidth - plant.look.restBorderWidth) * plant.lit
        color: plant.mix(plant.look.restBorder, plant.look.hoverBorder)
    }
    PointAndAskGuideCursor {
        objectName: "guideCursor"
        anchors.fill: parent
        opacity: plant.guiding ? 1 : 0
        visible: opacity > 0
        Accessible.ignored: true
        Behavior on opacity { NumberAnimation { duration: plant.look.guideFade; easing.type: Easing.OutQuad } }
    }
}
