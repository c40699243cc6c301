import QtQuick
import Tessaline.Kit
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
    // On screen: the accent it came with shows at once, later ones fade in.
    property bool shown: false

    Accessible.ignored: true

    // A new accent cross-fades from the colours shown; the rise goes on.
    onAccentChanged: if (shown) accentFade.restart()

    ProactiveCardBackdropPainter {
        id: painter
        anchors.fill: parent
        accent: backdrop.accent === undefined ? ProactiveAccents.ProactiveAccent.blue : backdrop.accent
        rise: backdrop.rise
        time: 0
        NumberAnimation on accentBlend {
            id: accentFade
            running: false
            from: 0
            to: 1
            duration: ProactiveCardStyle.accentFade
            easing: NotchAnim.easeInOut
        }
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
        painter.accentBlend = 1
        shown = true
        startedAt = Date.now()
        if (ReduceMotion.enabled) {
            rise = 1
        } else {
            rise = 0
            rising.start()
        }
    }
}
