import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Motion

// The glowing caret at the start of the empty question field: it fades out
// and back in, one cycle every 1.2 seconds; under reduce motion it stays.
Item {
    id: caret

    implicitWidth: 3
    implicitHeight: 25

    RectangularGlow {
        anchors.fill: bar
        glowRadius: 5
        cornerRadius: 1.5 + glowRadius
        color: Qt.rgba(1, 1, 1, 0.35)
    }
    RectangularGlow {
        anchors.fill: bar
        glowRadius: 2
        cornerRadius: 1.5 + glowRadius
        color: Qt.rgba(1, 1, 1, 0.7)
    }
    Rectangle {
        id: bar
        anchors.fill: parent
        radius: 1.5
        color: "white"
    }

    SequentialAnimation on opacity {
        running: !ReduceMotion.enabled
        loops: Animation.Infinite
        alwaysRunToEnd: false
        NumberAnimation { from: 1; to: 0; duration: 600; easing: NotchAnim.easeInOut }
        NumberAnimation { from: 0; to: 1; duration: 600; easing: NotchAnim.easeInOut }
    }
    Binding on opacity { when: ReduceMotion.enabled; value: 1 }
}
