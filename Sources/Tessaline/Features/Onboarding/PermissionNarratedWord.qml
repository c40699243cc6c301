import QtQuick
import Tessaline.Motion
import Tessaline.Onboarding

// One spoken word: drawn dim, with its lit part growing from the leading
// edge while the voice speaks it. It keeps its size whatever the progress.
Item {
    id: word

    // {text, start, end}: the word and the seconds of the clip it is spoken in.
    required property var modelData
    // Seconds into the clip; undefined while it is not playing (fully lit).
    property var time: undefined
    property color ink: "black"
    property font wordFont

    readonly property real progress: PermissionParagraph.progress(time, modelData.start, modelData.end,
                                                                  ReduceMotion.enabled)
    property real shownProgress: progress

    implicitWidth: unlit.implicitWidth
    implicitHeight: unlit.implicitHeight
    Accessible.ignored: true

    Behavior on shownProgress {
        enabled: !ReduceMotion.enabled
        NumberAnimation {
            duration: PermissionParagraph.wordMilliseconds
            easing.type: Easing.Linear
        }
    }

    Text {
        id: unlit
        text: word.modelData.text
        font: word.wordFont
        color: Qt.rgba(word.ink.r, word.ink.g, word.ink.b, word.ink.a * PermissionParagraph.unlitInkOpacity)
    }
    Item {
        objectName: "lit"
        width: unlit.implicitWidth * word.shownProgress
        height: unlit.implicitHeight
        clip: true
        Text {
            text: word.modelData.text
            font: word.wordFont
            color: word.ink
        }
    }
}
