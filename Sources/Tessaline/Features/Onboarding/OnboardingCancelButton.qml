import QtQuick
import Tessaline.Kit
import Tessaline.Motion

// Leaves a replay of the tour: a circle with a cross that widens to the
// left into a capsule reading "Cancel onboarding" while hovered.
Item {
    id: button

    property bool darkBackground: true
    property bool isHovered: false
    signal activated()

    readonly property color foreground: darkBackground ? Qt.rgba(1, 1, 1, 0.9) : Qt.rgba(0, 0, 0, 0.85)
    readonly property color capsuleFill: darkBackground ? Qt.rgba(1, 1, 1, isHovered ? 0.14 : 0.07)
                                                        : Qt.rgba(0, 0, 0, isHovered ? 0.07 : 0.035)
    readonly property color capsuleOutline: darkBackground ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(0, 0, 0, 0.09)
    readonly property bool animates: !ReduceMotion.enabled

    width: 180
    height: 36
    Accessible.role: Accessible.Button
    Accessible.name: "Cancel onboarding"
    Accessible.onPressAction: button.activated()

    Rectangle {
        id: capsule
        anchors.right: parent.right
        height: 36
        width: button.isHovered ? 180 : 36
        radius: 18
        color: button.capsuleFill
        border.color: button.capsuleOutline
        border.width: 1
        clip: true
        Behavior on width { enabled: button.animates; SpringAnimation { spring: 25; damping: 1; epsilon: 0.5 } }

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            Item {
                width: button.isHovered ? 144 : 0
                height: 36
                clip: true
                Text {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Cancel onboarding"
                    color: button.foreground
                    opacity: button.isHovered ? 1 : 0
                    font.family: Fonts.roundedFamily
                    font.pointSize: Fonts.points(13)
                    font.weight: Font.Medium
                }
            }
            Text {
                width: 36
                height: 36
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "✕"
                color: button.foreground
                font.pointSize: Fonts.points(13)
                font.weight: Font.Medium
            }
        }

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onEntered: button.isHovered = true
            onExited: button.isHovered = false
            onClicked: button.activated()
        }
    }
}
