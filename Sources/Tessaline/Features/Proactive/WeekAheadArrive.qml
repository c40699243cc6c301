import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Motion
import Tessaline.Proactive

// Week-ahead content that arrives: once `shown` it fades in while it rises
// into place and sharpens, `delay` milliseconds later; when no longer shown
// it fades out and sinks at once. Under reduce motion it only fades, quickly
// and without the delay.
Item {
    id: arrive

    property bool shown: false
    property int delay: 0
    readonly property bool reduceMotion: ReduceMotion.enabled
    // 0 away, 1 in place.
    property real t: shown ? 1 : 0
    readonly property real away: Math.max(0, 1 - t)
    readonly property real blur: WeekAheadStyle.arriveBlur(reduceMotion) * away

    opacity: Math.max(0, Math.min(1, t))
    transform: Translate { y: WeekAheadStyle.arriveOffset(arrive.reduceMotion) * (1 - arrive.t) }
    layer.enabled: blur > 0.05 && opacity > 0.01
    layer.effect: FastBlur { radius: arrive.blur * 2 }

    Behavior on t {
        SequentialAnimation {
            PauseAnimation { duration: arrive.shown && !arrive.reduceMotion ? arrive.delay : 0 }
            NumberAnimation {
                duration: arrive.reduceMotion ? WeekAheadStyle.reducedFade : WeekAheadStyle.arriveSpring.duration
                easing: arrive.reduceMotion ? NotchAnim.easeOut : WeekAheadStyle.arriveSpring.easing
            }
        }
    }
}
