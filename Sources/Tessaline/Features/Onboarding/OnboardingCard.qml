import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Onboarding

// The card chrome of a stage's content: white 44 % behind it, clipped to
// continuous corners of 18, a fine white edge over it and a faint blue
// shadow below. It adds no padding: content that is not padded touches the
// card's edges and is cut by its corners.
Item {
    id: card

    readonly property var look: OnboardingStyle.card
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    ContinuousRectangle {
        id: shape
        anchors.fill: parent
        radius: card.look.radius
        color: "white"
        visible: false
    }
    DropShadow {
        anchors.fill: parent
        source: shape
        color: card.look.shadow
        radius: card.look.shadowRadius
        samples: 2 * radius + 1
        verticalOffset: card.look.shadowY
        transparentBorder: true
    }
    Item {
        id: body
        anchors.fill: parent
        layer.enabled: width > 0 && height > 0
        layer.effect: OpacityMask { maskSource: shape }

        Rectangle {
            anchors.fill: parent
            color: card.look.fill
        }
        Item {
            id: holder
            anchors.fill: parent
        }
    }
    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: card.look.stroke
            strokeWidth: 1
            fillColor: "transparent"
            PathSvg { path: GlassStyle.continuousRectPath(card.width, card.height, card.look.radius, 0.5) }
        }
    }
}
