import QtQuick
import QtQuick.Controls
import Tessaline.Kit
import Tessaline.Proactive

// The live meeting card's body: the consent line, then the last lines of
// the transcript (the newest brightest, each cut at its start so the end
// stays readable) or the answer to a question about the meeting.
Column {
    id: body

    required property ProactiveCoordinator proactive
    readonly property var notetaker: proactive.notetaker
    readonly property bool hasAnswer: notetaker !== null && notetaker.hasAnswer

    spacing: 10

    Row {
        objectName: "notetakerConsent"
        width: body.width
        spacing: 6

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Symbols.glyph("person.wave.2")
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: Symbols.family
            font.pointSize: Fonts.points(11)
            Accessible.ignored: true
        }
        Text {
            id: consent
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x
            text: body.proactive.notetakerConsent
            color: Qt.rgba(1, 1, 1, 0.6)
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12)
            ToolTip.visible: consentHover.hovered
            ToolTip.text: "Tessaline records this meeting from your computer\u2019s microphone and audio. Recording laws differ by place; ask before you record."
            HoverHandler { id: consentHover }
        }
    }

    // The answer, scrolling within 150 points.
    Flickable {
        objectName: "notetakerAnswer"
        width: body.width
        height: Math.min(150, answerText.implicitHeight + 6)
        visible: opacity > 0
        opacity: body.hasAnswer ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        contentHeight: answerText.implicitHeight + 6
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        TextEdit {
            id: answerText
            y: 3
            width: parent.width
            readOnly: true
            selectByMouse: true
            wrapMode: Text.Wrap
            text: body.notetaker ? body.notetaker.answer : ""
            color: Qt.rgba(1, 1, 1, 0.92)
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(14)
        }
    }

    // The transcript area, 66 points high, its content at the bottom.
    Item {
        objectName: "notetakerTranscript"
        width: body.width
        height: 66
        visible: opacity > 0
        opacity: body.hasAnswer ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

        Text {
            anchors.bottom: parent.bottom
            visible: body.notetaker !== null && body.notetaker.isAnswering
            text: "Catching you up\u2026"
            color: Qt.rgba(1, 1, 1, 0.8)
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(16)
            font.weight: Font.Thin
        }
        Column {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            spacing: 4
            visible: !(body.notetaker !== null && body.notetaker.isAnswering) && rows.count > 0
            Accessible.role: Accessible.StaticText
            Accessible.name: "Live transcript"

            Repeater {
                id: rows
                model: body.proactive.liveTranscript
                Text {
                    required property var modelData
                    required property int index
                    width: parent.width
                    textFormat: Text.StyledText
                    text: "<font color='#8cffffff'>" + modelData.prefix.replace(/ /g, "&nbsp;") + "</font>"
                          + modelData.text.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                    color: index === rows.count - 1 ? Qt.rgba(1, 1, 1, 0.95) : Qt.rgba(1, 1, 1, 0.7)
                    maximumLineCount: 1
                    elide: Text.ElideLeft
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(13.5)
                    Accessible.ignored: true
                }
            }
        }
        Text {
            anchors.bottom: parent.bottom
            visible: !(body.notetaker !== null && body.notetaker.isAnswering) && rows.count === 0
            text: body.proactive.notetakerPhase === "processing" ? "Almost done\u2026"
                                                                 : "Listening. The transcript appears every few seconds."
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(14)
        }
    }
}
