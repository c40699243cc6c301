import QtQuick
import Tessaline.Kit
import Tessaline.Motion

// A symbol in the wave gradient that breathes between full and 35 %
// opacity every 0.9 seconds; under reduce motion it rests at 85 %. The
// breath starts when the icon comes on screen.
WaveGradientSymbol {
    id: icon

    property string systemName
    property bool dim: false
    readonly property bool still: ReduceMotion.enabled

    name: systemName
    pixelSize: 13
    width: 15
    height: 15
    opacity: still ? 0.85 : 1

    SequentialAnimation on opacity {
        id: breath
        running: false
        loops: Animation.Infinite
        NumberAnimation { from: 1; to: 0.35; duration: 900; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 0.35; to: 1; duration: 900; easing.type: Easing.InOutQuad }
    }

    Component.onCompleted: if (!still) breath.start()
}
