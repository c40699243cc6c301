import QtQuick
import Tessaline.ScreenAwareness

// The spotlight's content: the dim layer with its cut-outs, a marching
// border around every region and a glass pill with the step and the label.
// Every number comes from the controller.
Item {
    id: root
    required property SpotlightOverlayController spotlight
    property bool appeared: false

    opacity: spotlight.fading ? 0 : (appeared ? 1 : 0)
    Behavior on opacity {
        NumberAnimation {
            duration: root.spotlight.fading ? root.spotlight.fadeSeconds * 1000 : 220
            easing.type: root.spotlight.fading ? Easing.InOutQuad : Easing.OutQuad
        }
    }
    Component.onCompleted: appeared = true

    SpotlightDimLayer {
        anchors.fill: parent
        cutouts: root.spotlight.regions.map(region => region.frame)
    }

    Repeater {
        model: root.spotlight.regions
        delegate: Item {
            id: region
            required property var modelData
            MarchingRoundedBorder {
                x: region.modelData.frame.x
                y: region.modelData.frame.y
                width: region.modelData.frame.width
                height: region.modelData.frame.height
                cornerRadius: 8
                color: Qt.rgba(1, 1, 1, 0.95)
                lineWidth: 2.5
                dashPattern: [9, 5]
                cycleDuration: 0.65
            }
            Item {
                visible: region.modelData.hasPill
                x: region.modelData.pillCenter.x - width / 2
                y: region.modelData.pillCenter.y - height / 2
                width: row.implicitWidth + 24
                height: row.implicitHeight + 16
                // The glass pill: a soft shadow, black at 62 %, a faint edge.
                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: ScreenAwarenessTheme.pillShadowOffsetY
                    anchors.bottomMargin: -ScreenAwarenessTheme.pillShadowOffsetY
                    radius: height / 2
                    color: ScreenAwarenessTheme.pillShadow
                    opacity: 0.6
                }
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: ScreenAwarenessTheme.pillFill
                    border.color: ScreenAwarenessTheme.pillEdge
                    border.width: ScreenAwarenessTheme.pillEdgeWidth
                }
                Row {
                    id: row
                    anchors.centerIn: parent
                    spacing: 8
                    Rectangle {
                        visible: region.modelData.step >= 0
                        width: 22
                        height: 22
                        radius: 11
                        color: ScreenAwarenessTheme.accent
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            anchors.centerIn: parent
                            text: region.modelData.step
                            color: "black"
                            font.pixelSize: 14
                            font.bold: true
                        }
                    }
                    Text {
                        visible: region.modelData.label.length > 0
                        text: region.modelData.label
                        color: "white"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
