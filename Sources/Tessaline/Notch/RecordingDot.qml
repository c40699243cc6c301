import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Motion

// The recording light: a red dot that pulses down to 40 % every 0.9 seconds
// while `active`; white at 60 % and still otherwise (and still under reduce
// motion).
Item {
    id: dot

    property bool active: false
    readonly property bool pulsing: active && !ReduceMotion.enabled
    readonly property color red: Qt.rgba(1, 0.27, 0.27, 1)

    width: 15
    height: 15

    Rectangle {
        id: light

        anchors.centerIn: parent
        width: 8
        height: 8
        radius: 4
        color: dot.active ? dot.red : Qt.rgba(1, 1, 1, 0.6)
        layer.enabled: dot.active
        layer.effect: DropShadow {
            radius: 3
            samples: 7
            color: Qt.rgba(1, 0.27, 0.27, 0.7)
            transparentBorder: true
        }
    }

    SequentialAnimation {
        id: pulse
        loops: Animation.Infinite
        NumberAnimation { target: light; property: "opacity"; from: 1; to: 0.4; duration: 900; easing.type: Easing.InOutQuad }
        NumberAnimation { target: light; property: "opacity"; from: 0.4; to: 1; duration: 900; easing.type: Easing.InOutQuad }
    }

    function restart() {
        pulse.stop()
        light.opacity = 1
        if (dot.pulsing)
            pulse.start()
    }
    onPulsingChanged: restart()
    Component.onCompleted: restart()
}
