import QtQuick
import Tessaline.Kit
import Tessaline.Proactive

// The words of a spoken question while they are heard, on one line that
// keeps the newest words in view; "Listening…" until the first ones.
Item {
    id: line

    required property ProactiveAskVoice voice
    readonly property bool empty: line.voice.transcript.length === 0

    implicitHeight: label.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: line.empty ? "Listening for your question" : line.voice.transcript

    Text {
        id: label
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        text: line.empty ? "Listening\u2026" : line.voice.transcript
        color: Qt.rgba(1, 1, 1, line.empty ? 0.7 : 0.92)
        elide: Text.ElideLeft
        maximumLineCount: 1
        horizontalAlignment: Text.AlignLeft
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(16)
        font.weight: Font.Thin
        Accessible.ignored: true
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
