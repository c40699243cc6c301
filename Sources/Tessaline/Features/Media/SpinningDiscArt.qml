import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Motion

// The artwork as a record: it turns once every 14 s while playing (still
// under reduce motion) and keeps its angle when paused; the centre hole and
// the rim stay still.
Item {
    id: disc

    property url source
    property bool isPlaying: false
    property real size: 60

    width: size
    height: size

    Item {
        id: art

        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: art.width; height: art.height; radius: width / 2 }
        }

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Qt.rgba(1, 1, 1, 0.12)
            visible: cover.status !== Image.Ready
            Text {
                anchors.centerIn: parent
                text: Symbols.glyph("music.note")
                color: Qt.rgba(1, 1, 1, 0.6)
                font.family: Symbols.family
                font.pointSize: Fonts.points(Math.max(1, Math.round(disc.size * 0.35)))
            }
        }
        Image {
            id: cover
            anchors.fill: parent
            source: disc.source
            fillMode: Image.PreserveAspectCrop
            visible: status === Image.Ready
        }

        RotationAnimation on rotation {
            from: 0
            to: 360
            duration: 14000
            loops: Animation.Infinite
            running: true
            paused: !disc.isPlaying || ReduceMotion.enabled
        }
    }

    // The centre hole and the rim.
    Rectangle {
        anchors.centerIn: parent
        width: disc.size * 0.26
        height: width
        radius: width / 2
        color: "black"
        border { width: 0.5; color: Qt.rgba(1, 1, 1, 0.18) }
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border { width: 1; color: Qt.rgba(1, 1, 1, 0.14) }
    }
}
