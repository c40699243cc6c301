import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Conversation

// The listening line: a dimmed "Listening…" and, at its right, the last
// words of the live transcript, the newest flush against the right edge. New
// words fade in; once the words and the label no longer fit, the label
// slides out to the left under a soft fade. It tells its owner when it
// comes on screen (`started`) and each time it becomes full (`full`).
Item {
    id: line

    objectName: "liveTranscriptLine"
    required property TranscriptWordModel words
    signal started()
    signal full()

    readonly property bool reduceMotion: ReduceMotion.enabled
    readonly property var motion: reduceMotion ? ({duration: 150, easing: NotchAnim.easeOut})
                                               : NotchAnim.spring(0.42, 0.92)

    // Nothing slides while the line is being laid out for the first time.
    property bool settled: false

    implicitHeight: 30
    clip: true

    Item {
        id: content
        anchors.fill: parent
        visible: false

        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Listening\u2026")
            color: Qt.rgba(1, 1, 1, line.words.hasWords ? 0.45 : 0.7)
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(17)
            font.weight: Font.Thin
            opacity: width > 0 ? 1 : 0
            x: line.words.labelX(line.width, width, row.implicitWidth)
            Behavior on x {
                enabled: line.settled && line.words.hasWords
                NumberAnimation { duration: line.motion.duration; easing: line.motion.easing }
            }
        }

        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4.5
            x: line.width - implicitWidth
            Behavior on x {
                enabled: line.settled
                NumberAnimation { duration: line.motion.duration; easing: line.motion.easing }
            }
            add: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: line.motion.duration } }

            Repeater {
                model: line.words
                Text {
                    // The word's row by its roles: a required "text" would
                    // stand in for the Text's own and leave nothing drawn.
                    required property var model
                    objectName: "transcriptWord"
                    text: model.text
                    color: Qt.rgba(1, 1, 1, 0.92)
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(17)
                    font.weight: Font.Thin
                }
            }
        }
    }
    // The leftmost sixth fades out.
    LinearGradient {
        id: fade
        anchors.fill: parent
        visible: false
        start: Qt.point(0, 0)
        end: Qt.point(width, 0)
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.16; color: "black" }
            GradientStop { position: 1; color: "black" }
        }
    }
    OpacityMask {
        anchors.fill: parent
        source: content
        maskSource: fade
    }

    function noteLayout() {
        line.words.noteLayout(line.width, label.width, row.implicitWidth)
    }
    onWidthChanged: noteLayout()
    Connections {
        target: row
        function onImplicitWidthChanged() { line.noteLayout() }
    }
    Connections {
        target: line.words
        function onBecameFull() { line.full() }
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: line.words.accessibleText

    Component.onCompleted: {
        line.words.restartLine()
        line.started()
        noteLayout()
        settled = true
    }
}
