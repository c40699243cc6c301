import QtQuick
import Tessaline.Motion
import Tessaline.Proactive

// The backdrop of a proactive card: its accent's glow rising from below and
// fading in when it comes on screen, then pulsing, swaying and drifting at
// up to 30 frames a second. Under reduce motion it stands risen and still.
// Decorative.
Item {
    id: backdrop

    // A ProactiveAccent.
    property var accent
    readonly property color tint: ProactiveCardStyle.glowColor(accent)
    property real rise: 0
    property real startedAt: Date.now()

    Accessible.ignored: true

    ProactiveCardBackdropPainter {
        id: painter
        anchors.fill: parent
        accent: backdrop.accent === undefined ? ProactiveAccents.blue : backdrop.accent
        rise: backdrop.rise
        time: 0
    }

    Timer {
        interval: 33
        repeat: true
        running: !ReduceMotion.enabled && backdrop.visible
        onTriggered: painter.time = (Date.now() - backdrop.startedAt) / 1000
    }

    readonly property var riseSpring: NotchAnim.spring(1.1, 0.86)
    NumberAnimation on rise {
        id: rising
        running: false
        to: 1
        duration: backdrop.riseSpring.duration
        easing: backdrop.riseSpring.easing
    }

    Component.onCompleted: {
        startedAt = Date.now()
        if (ReduceMotion.enabled) {
            rise = 1
        } else {
            rise = 0
            rising.start()
        }
    }
}
