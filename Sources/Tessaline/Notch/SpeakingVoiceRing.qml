import QtQuick
import Qt5Compat.GraphicalEffects
import Halcyon
import Tessaline.Kit
import Tessaline.Motion

// The voice ring shown while an answer is spoken: the wave gradient masked
// by a mono voice ring that follows the newest output level.
Item {
    id: ring

    property AudioLevelMonitor levels
    property real size: 28
    readonly property real level: levels && levels.history.length > 0 ? levels.history[levels.history.length - 1] : 0

    width: size
    height: size
    Accessible.name: "Speaking"

    // The mask is the ring's own layer: a painted item is no texture source
    // of its own outside the render thread.
    Item {
        id: mask

        anchors.fill: parent
        visible: false
        layer.enabled: true

        VoiceRing {
            anchors.fill: parent
            type: "mono"
            voiceState: "speaking"
            size: ring.size
            level: ring.level
        }
    }

    LinearGradient {
        id: wave

        anchors.fill: parent
        visible: false
        start: Qt.point(0, ring.height / 2)
        end: Qt.point(ring.width, ring.height / 2)
        gradient: Gradient {
            GradientStop { position: WaveStyle.gradient[0].position; color: WaveStyle.gradient[0].color }
            GradientStop { position: WaveStyle.gradient[1].position; color: WaveStyle.gradient[1].color }
            GradientStop { position: WaveStyle.gradient[2].position; color: WaveStyle.gradient[2].color }
            GradientStop { position: WaveStyle.gradient[3].position; color: WaveStyle.gradient[3].color }
        }
    }

    OpacityMask {
        anchors.fill: parent
        source: wave
        maskSource: mask
    }
}
