import QtQuick
import Tessaline.Kit
import Tessaline.Proactive

// The live meeting card's buttons: ask about the meeting by voice, catch
// up or go back to the transcript, and end the recording; the question's
// words while it is heard; a line while the notes are written.
Item {
    id: footer

    required property ProactiveCoordinator proactive
    readonly property var notetaker: proactive.notetaker
    readonly property bool hasAnswer: notetaker !== null && notetaker.hasAnswer
    readonly property bool answering: notetaker !== null && notetaker.isAnswering

    implicitHeight: 40

    Row {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 10
        visible: footer.proactive.isAskListening

        Text {
            objectName: "askTranscriptLine"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 50
            readonly property string heard: footer.proactive.askVoice.transcript
            text: heard.length > 0 ? heard : "Listening\u2026"
            color: heard.length > 0 ? Qt.rgba(1, 1, 1, 0.92) : Qt.rgba(1, 1, 1, 0.7)
            elide: Text.ElideLeft
            maximumLineCount: 1
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(16)
            font.weight: Font.Thin
            Accessible.name: heard.length > 0 ? heard : "Listening for your question"
        }
        ProactiveCardButton {
            objectName: "askNow"
            width: 40
            role: "primary"
            symbol: "arrow.up"
            symbolSize: 14
            Accessible.name: "Ask now"
            onClicked: footer.proactive.askNotetaker()
        }
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        visible: !footer.proactive.isAskListening && footer.proactive.notetakerPhase === "recording"

        ProactiveCardButton {
            objectName: "askAboutMeeting"
            width: 40
            role: "secondary"
            symbol: "mic.fill"
            symbolSize: 13
            Accessible.name: "Ask about this meeting"
            onClicked: footer.proactive.askNotetaker()
        }
        ProactiveCardButton {
            objectName: "catchUp"
            role: "secondary"
            enabled: !footer.answering
            symbol: footer.hasAnswer ? "text.alignleft" : "arrow.uturn.backward"
            title: footer.hasAnswer ? "Transcript" : "What did I miss?"
            onClicked: footer.hasAnswer ? footer.notetaker.clearAnswer() : footer.notetaker.whatDidIMiss()
        }
        ProactiveCardButton {
            objectName: "endRecording"
            role: "primary"
            symbol: "stop.fill"
            title: "End recording"
            Accessible.description: "Stops recording and writes your meeting notes"
            onClicked: footer.proactive.endRecording()
        }
    }

    Text {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        visible: !footer.proactive.isAskListening && footer.proactive.notetakerPhase !== "recording"
        text: "Writing your notes\u2026"
        color: Qt.rgba(1, 1, 1, 0.75)
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(14)
    }
}
