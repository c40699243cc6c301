import QtQuick
import Mistglobe
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Conversation

// The wave face: while the user speaks, the live transcript line; while a
// turn runs with nothing to show yet, the activity line (the service's mark
// or the thinking orb, and the status or "Thinking…"). A tap ends the
// spoken question or stops the turn.
Item {
    id: face

    required property ConversationViewState viewState
    required property ConversationViewModel conversation

    implicitHeight: 50
    clip: true

    Loader {
        anchors.fill: parent
        sourceComponent: face.viewState.waveShowsTranscript ? transcriptLine : activityLine
        onLoaded: item.opacity = 1
    }

    Component {
        id: transcriptLine
        Item {
            opacity: 0
            Behavior on opacity { NumberAnimation { duration: 350 } }
            LiveTranscriptLine {
                anchors { left: parent.left; right: parent.right; leftMargin: 28; rightMargin: 28; verticalCenter: parent.verticalCenter }
                words: face.viewState.transcriptWords
                onStarted: if (face.conversation.listeningLineFull) face.conversation.listeningLineFull = false
                onFull: if (!face.conversation.listeningLineFull) face.conversation.listeningLineFull = true
            }
        }
    }
    Component {
        id: activityLine
        Item {
            opacity: 0
            Behavior on opacity { NumberAnimation { duration: 180 } }
            Row {
                anchors.centerIn: parent
                spacing: 8
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    ThinkingOrb {
                        anchors.centerIn: parent
                        visible: face.viewState.activityAppKey === ""
                        orbState: "weaving"
                        size: 20
                        theme: "dark"
                        speed: 1
                        paused: false
                        Accessible.ignored: true
                    }
                    ConnectedAppIcon {
                        anchors.centerIn: parent
                        visible: face.viewState.activityAppKey !== ""
                        appKey: face.viewState.activityAppKey
                        size: 18
                    }
                }
                ShimmerText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: face.viewState.statusText
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(17)
                    font.weight: Font.Thin
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: face.viewState.waveTapped()
    }

    onHeightChanged: Qt.callLater(() => face.viewState.reportHeight("waveContent", height))
    Component.onCompleted: Qt.callLater(() => face.viewState.reportHeight("waveContent", height))
    Component.onDestruction: face.viewState.reportHeight("waveContent", 0)
}
