import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Motion
import Tessaline.Widgets

// One element of a widget entering: blurred, 7 points low and invisible at
// first, it springs into place once, WidgetStyle.revealDelay(step) after it
// first appears; with reduce motion it is there at once. It holds one item,
// which takes the reveal's width.
Item {
    id: reveal

    property int step: 0
    property bool reduceMotion: ReduceMotion.enabled
    default property Item content
    // 0 before the element has entered, 1 once it has (the spring may pass
    // 1 a little on the way).
    property real progress: 0
    readonly property bool shown: progress >= 1 && !entering.running

    implicitWidth: content ? content.implicitWidth : 0
    implicitHeight: content ? content.implicitHeight : 0
    opacity: Math.max(0, Math.min(1, progress))
    transform: Translate { y: WidgetStyle.revealOffset * (1 - reveal.progress) }
    layer.enabled: entering.running && GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: FastBlur { radius: WidgetStyle.revealBlur * Math.max(0, 1 - reveal.progress) }

    onContentChanged: {
        if (content) {
            content.parent = reveal
            content.width = Qt.binding(() => reveal.width)
        }
    }

    SequentialAnimation {
        id: entering
        PauseAnimation { duration: WidgetStyle.revealDelay(reveal.step) }
        NumberAnimation {
            target: reveal
            property: "progress"
            to: 1
            duration: WidgetStyle.revealCurve.duration
            easing: WidgetStyle.revealCurve.easing
        }
    }

    Component.onCompleted: {
        if (reduceMotion)
            progress = 1
        else
            entering.start()
    }
}
