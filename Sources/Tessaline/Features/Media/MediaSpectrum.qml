import QtQuick
import Tessaline.Kit
import Tessaline.Motion

// A row of `barCount` bars in `color`, filling the frame it is given; they
// dance while something plays and rest low otherwise (and under reduce
// motion).
Row {
    id: spectrum

    property bool isPlaying: false
    property int barCount: 4
    property color color: "white"
    readonly property bool moving: isPlaying && !ReduceMotion.enabled

    spacing: barCount > 1 ? Math.max(1, width * 0.12) : 0

    Repeater {
        model: spectrum.barCount

        Rectangle {
            id: bar

            required property int index
            property real share: 0.3

            anchors.bottom: parent ? parent.bottom : undefined
            width: (spectrum.width - spectrum.spacing * (spectrum.barCount - 1)) / spectrum.barCount
            height: Math.max(1, spectrum.height * share)
            radius: width / 2
            color: spectrum.color

            SequentialAnimation on share {
                running: spectrum.moving
                loops: Animation.Infinite
                NumberAnimation { to: 0.95; duration: 260 + 70 * bar.index; easing.type: Easing.InOutQuad }
                NumberAnimation { to: 0.25; duration: 300 + 50 * bar.index; easing.type: Easing.InOutQuad }
            }
            onShareChanged: if (!spectrum.moving && share !== 0.3) share = 0.3
        }
    }
}
