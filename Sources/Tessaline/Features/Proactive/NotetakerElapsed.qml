import QtQuick
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Proactive

// The recording indicator: a red dot breathing while the meeting records
// (still under reduce motion), then the time recorded so far; grey with
// "Writing notes…" once the notes are written.
Row {
    id: elapsed

    required property ProactiveCoordinator proactive
    property bool compact: false
    readonly property bool recording: proactive.notetakerPhase === "recording"
    readonly property bool processing: proactive.notetakerPhase === "processing"
    property string time: proactive.liveElapsed()

    spacing: compact ? 5 : 7
    Accessible.role: Accessible.StaticText
    Accessible.name: processing ? "Writing notes" : "Recording"

    Timer {
        interval: 1000
        repeat: true
        running: elapsed.recording
        triggeredOnStart: true
        onTriggered: elapsed.time = elapsed.proactive.liveElapsed()
    }

    Rectangle {
        id: dot
        anchors.verticalCenter: parent.verticalCenter
        width: elapsed.compact ? 6 : 8
        height: width
        radius: width / 2
        color: elapsed.recording ? Qt.rgba(1, 0.27, 0.27, 1) : Qt.rgba(1, 1, 1, 0.5)
        // The breathing, between full opacity and 0.35.
        SequentialAnimation on opacity {
            running: elapsed.recording && !ReduceMotion.enabled
            loops: Animation.Infinite
            onRunningChanged: if (!running) dot.opacity = 1
            NumberAnimation { from: 1; to: 0.35; duration: 900; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.35; to: 1; duration: 900; easing.type: Easing.InOutQuad }
        }
    }
    // Digits of equal width, so the running time does not jitter.
    DigitText {
        objectName: "elapsedTime"
        anchors.verticalCenter: parent.verticalCenter
        visible: text.length > 0
        text: elapsed.processing ? "Writing notes\u2026" : elapsed.time
        color: Qt.rgba(1, 1, 1, 0.85)
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(elapsed.compact ? 11.5 : 13)
        font.weight: elapsed.compact ? Font.DemiBold : Font.Normal
    }
}
