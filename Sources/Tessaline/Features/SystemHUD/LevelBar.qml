import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.SystemHUD

// The level as a glowing capsule over a faint track; the fill is never
// narrower than the bar is high, and springs to each new width.
Item {
    id: bar

    property real level: 0
    // The fill's rule lives with the monitor.
    required property SystemHUDMonitor monitor

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.18)
    }

    Rectangle {
        id: fill

        height: bar.height
        width: bar.monitor.fillWidth(bar.level, bar.width, bar.height)
        radius: height / 2
        color: "white"
        layer.enabled: true
        layer.effect: Glow {
            radius: 5
            samples: 11
            color: Qt.rgba(1, 1, 1, 0.75)
            transparentBorder: true
        }

        Behavior on width {
            SpringAnimation { spring: 5; damping: 0.45; epsilon: 0.25 }
        }
    }

    Glow {
        anchors.fill: fill
        source: fill
        radius: 12
        samples: 25
        color: Qt.rgba(1, 1, 1, 0.35)
        transparentBorder: true
    }
}
