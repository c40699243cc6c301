import QtQuick
import Qt5Compat.GraphicalEffects
import Halcyon
import Tessaline.Kit
import Tessaline.Motion

// The voice ring shown while an answer is spoken: the wave gradient masked
// by a mono voice ring that hears the newest output level.
Item {
    id: ring

    property AudioLevelMonitor levels
    property real size: 28
    readonly property real level: levels && levels.history.length > 0 ? levels.history[levels.history.length - 1] : 0

    width: size
    height: size
    Accessible.name: "Speaking"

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

    // The ring stays on screen, so its frames keep coming; what its layer
    // shows is the gradient where the ring is drawn.
    VoiceRing {
        objectName: "speakingVoiceRing"
        anchors.centerIn: parent
        width: ring.size
        height: ring.size
        type: "mono"
        voiceState: "speaking"
        size: ring.size
        level: ring.level
        layer.enabled: true
        layer.samplerName: "maskSource"
        layer.effect: OpacityMask { source: wave }
    }
}
