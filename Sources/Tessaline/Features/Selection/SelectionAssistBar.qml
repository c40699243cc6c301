import QtQuick
import QtQuick.Templates as T
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Selection

// The selection-assist bar shown as the open notch's face: one row per
// phase (the first actions, the tone choices, the spoken rewrite's live
// transcript, a progress line or a failure), each click sent to the
// controller. The notch draws everything around it; the bar has no
// background of its own.
Item {
    id: bar

    required property SelectionAssistController controller
    // The phase's log name: "actions", "rewriteOptions", "voiceRewrite",
    // "working(…)", "failed" or "hidden".
    readonly property string phase: controller.phaseName
    readonly property bool working: phase.startsWith("working")

    HoverHandler {
        onHoveredChanged: bar.controller.setHovered(hovered)
    }

    // A capsule button of the bar in its role ("primary" or "secondary").
    component BarButton: T.AbstractButton {
        id: button

        property string role: "secondary"
        property string title: ""
        property string symbol: ""
        property real symbolSize: 12.5
        property string help: ""
        readonly property color labelColor: role === "primary" ? "black" : Qt.rgba(1, 1, 1, 0.92)

        implicitHeight: 32
        implicitWidth: Math.max(40, content.implicitWidth + 2 * 16)
        hoverEnabled: true
        opacity: enabled ? 1 : 0.5
        scale: pressed && !ReduceMotion.enabled ? 0.97 : 1
        Accessible.role: Accessible.Button
        Accessible.name: title.length > 0 ? title : help
        Accessible.description: help

        background: Rectangle {
            radius: height / 2
            color: button.role === "primary" ? Qt.rgba(1, 1, 1, button.hovered ? 0.86 : 0.96)
                                             : Qt.rgba(1, 1, 1, button.hovered ? 0.16 : 0.1)
            border.width: button.role === "primary" ? 0 : 1
            border.color: Qt.rgba(1, 1, 1, 0.14)
        }
        contentItem: Item {
            Row {
                id: content
                anchors.centerIn: parent
                spacing: 7
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: button.symbol.length > 0
                    text: Symbols.glyph(button.symbol)
                    color: button.labelColor
                    font.family: Symbols.family
                    font.pointSize: Fonts.points(button.symbolSize)
                    font.weight: Font.Medium
                    Accessible.ignored: true
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: button.title.length > 0
                    text: button.title
                    color: button.labelColor
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(13)
                    font.weight: Font.Medium
                }
            }
        }
    }

    Item {
        id: frame
        anchors { fill: parent; leftMargin: 38; rightMargin: 38; topMargin: 10; bottomMargin: 10 }

        Loader {
            id: row
            anchors.centerIn: parent
            width: frame.width
            height: 40
            sourceComponent: {
                if (bar.working || bar.phase === "failed")
                    return statusRow
                switch (bar.phase) {
                case "actions":
                    return actionsRow
                case "rewriteOptions":
                    return tonesRow
                case "voiceRewrite":
                    return voiceRow
                default:
                    return null
                }
            }
            // Each phase change fades the new row in, sliding it a little
            // (not under reduce motion), also when the phase keeps the row
            // (a progress line that ends in a failure).
            function enter() {
                if (!item)
                    return
                item.opacity = 0
                item.y = ReduceMotion.enabled ? 0 : 4
                entrance.restart()
            }
            onLoaded: enter()
            Connections {
                target: bar
                function onPhaseChanged() { row.enter() }
            }
            ParallelAnimation {
                id: entrance
                NumberAnimation { target: row.item; property: "opacity"; to: 1; duration: 180; easing.type: Easing.OutCubic }
                NumberAnimation { target: row.item; property: "y"; to: 0; duration: 180; easing.type: Easing.OutCubic }
            }
        }
    }

    Component {
        id: actionsRow
        Item {
            width: row.width
            height: row.height
            Row {
                anchors.centerIn: parent
                spacing: 10
                BarButton {
                    objectName: "rewriteButton"
                    visible: bar.controller.hasEditableSelection
                    role: "primary"
                    title: "Rewrite"
                    symbol: "wand.and.stars"
                    help: "Rewrite the selected text in place"
                    onClicked: bar.controller.showRewriteOptions()
                }
                BarButton {
                    objectName: "summaryButton"
                    visible: !bar.controller.hasEditableSelection
                    role: "primary"
                    title: "Read summary"
                    symbol: "speaker.wave.2"
                    help: "Summarize the selected text and read it aloud"
                    onClicked: bar.controller.summarize()
                }
                BarButton {
                    id: askButton
                    objectName: "askButton"
                    visible: !bar.controller.hasEditableSelection
                    role: "secondary"
                    help: "Ask about the selected text. Click to start talking, or hold " + bar.controller.askKey
                          + " anytime while it is selected."
                    implicitWidth: askContent.implicitWidth + 2 * 16
                    Accessible.name: "Ask or hold " + bar.controller.askKey
                    onClicked: bar.controller.ask()
                    contentItem: Item {
                        Row {
                            id: askContent
                            anchors.centerIn: parent
                            spacing: 6
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: Symbols.glyph("mic.fill")
                                color: askButton.labelColor
                                font.family: Symbols.family
                                font.pointSize: Fonts.points(12.5)
                                font.weight: Font.Medium
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Ask or hold"
                                color: askButton.labelColor
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(13)
                                font.weight: Font.Medium
                            }
                            KeycapChip {
                                anchors.verticalCenter: parent.verticalCenter
                                label: bar.controller.askKey
                                fontSize: 12.5
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: tonesRow
        Item {
            width: row.width
            height: row.height
            Row {
                anchors.centerIn: parent
                spacing: 10
                Repeater {
                    model: [{ title: "Funny", role: "secondary" }, { title: "Professional", role: "secondary" },
                            { title: "Like a bro", role: "primary" }]
                    BarButton {
                        required property var modelData
                        required property int index
                        objectName: "tone" + index
                        role: modelData.role
                        title: modelData.title
                        Accessible.description: "Replaces the selected text"
                        onClicked: if (bar.phase === "rewriteOptions") bar.controller.chooseTone(index)
                    }
                }
                BarButton {
                    objectName: "voiceButton"
                    role: "secondary"
                    symbol: "mic.fill"
                    symbolSize: 14
                    implicitWidth: 40
                    help: "Say how you want it rewritten"
                    Accessible.name: "Describe your own rewrite"
                    onClicked: bar.controller.startVoiceRewrite()
                }
            }
        }
    }

    Component {
        id: voiceRow
        Item {
            width: row.width
            height: row.height
            Row {
                anchors.fill: parent
                spacing: 12
                Text {
                    width: parent.width - send.width - parent.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property bool heard: bar.controller.voiceTranscript.length > 0
                    text: heard ? bar.controller.voiceTranscript : "Say how to rewrite it…"
                    color: Qt.rgba(1, 1, 1, heard ? 0.92 : 0.7)
                    elide: Text.ElideLeft
                    maximumLineCount: 1
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(17)
                    font.weight: Font.Light
                }
                BarButton {
                    id: send
                    objectName: "sendVoiceButton"
                    anchors.verticalCenter: parent.verticalCenter
                    role: "primary"
                    symbol: "arrow.up"
                    symbolSize: 14
                    implicitWidth: 40
                    help: "Rewrite it this way"
                    onClicked: bar.controller.sendVoice()
                }
            }
        }
    }

    Component {
        id: statusRow
        Item {
            width: row.width
            height: row.height
            readonly property bool working: bar.working
            Text {
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: parent.working ? (bar.controller.summarizing ? "Summarizing…" : "Rewriting…")
                                     : bar.controller.failureText
                color: Qt.rgba(1, 1, 1, parent.working ? 0.9 : 0.75)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(parent.working ? 17 : 13)
                font.weight: parent.working ? Font.Thin : Font.Normal
                Accessible.name: parent.working ? (bar.controller.summarizing ? "Summarizing the selected text"
                                                                               : "Rewriting the selected text")
                                                : text
            }
        }
    }
}
