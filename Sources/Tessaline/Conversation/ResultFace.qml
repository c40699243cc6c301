import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Widgets
import Tessaline.Conversation

// The result face: the answer scrolling in the content area — the files the
// turn pulled in, the generated image, the widgets and the revealed text —
// faded out at both edges.
Item {
    id: face

    required property ConversationViewState viewState
    required property ConversationViewModel conversation

    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
        layer.enabled: true
        layer.effect: OpacityMask { maskSource: edges }

        Column {
            id: column

            width: scroller.width
            topPadding: face.viewState.resultTopPadding
            spacing: 12

            Row {
                objectName: "contextFilesRow"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: face.viewState.contextFiles.count > 0
                spacing: 8
                Repeater {
                    model: face.viewState.contextFiles
                    AttachmentPreviewCard {
                        objectName: "contextFileCard"
                        // A picture's card is taller than a file's.
                        anchors.verticalCenter: parent.verticalCenter
                        removable: false
                    }
                }
            }

            GeneratedImageView {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: face.viewState.hasResultImage && implicitHeight > 0
                viewState: face.viewState
            }

            // One row per widget, spaced as the planned panel says.
            Repeater {
                model: face.viewState.resultWidgets
                Item {
                    required property var widget
                    width: column.width
                    implicitHeight: host.implicitHeight + face.viewState.widgetRowBottomPadding
                    height: implicitHeight
                    WidgetHost {
                        id: host
                        objectName: "resultWidget"
                        width: parent.width
                        widget: parent.widget
                        widgetContentWidth: face.viewState.widgetContentWidth
                        clock: face.viewState.clock
                    }
                }
            }

            TextEdit {
                id: answer

                objectName: "answerText"
                // The width of the open notch's answer area, not the widths
                // of the notch's glide there: each would lay the whole
                // answer out again.
                width: face.viewState.answerTextWidth > 0 ? face.viewState.answerTextWidth : column.width
                anchors.horizontalCenter: parent.horizontalCenter
                visible: face.viewState.hasResultText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                horizontalAlignment: TextEdit.AlignHCenter
                textFormat: TextEdit.PlainText
                color: face.viewState.answerColor
                selectionColor: Qt.rgba(1, 1, 1, 0.3)
                font: face.viewState.answerFont

                RevealedText {
                    id: revealed
                    document: answer.textDocument
                    text: face.viewState.resultText
                    head: face.conversation.revealHead
                    color: face.viewState.answerColor
                    font: face.viewState.answerFont
                    lineSpacing: 3
                }
                // Streamed text goes in at the end; the whole text is read
                // again only when the two disagree.
                Connections {
                    target: face.viewState
                    function onResultTextAppended(from, added) {
                        if (!revealed.append(from, added))
                            revealed.text = Qt.binding(() => face.viewState.resultText)
                    }
                }
            }

            onImplicitHeightChanged: Qt.callLater(() => face.viewState.reportHeight("resultContent", implicitHeight))
            Component.onCompleted: Qt.callLater(() => face.viewState.reportHeight("resultContent", implicitHeight))
            Component.onDestruction: face.viewState.reportHeight("resultContent", 0)
        }
    }

    LinearGradient {
        id: edges
        anchors.fill: parent
        visible: false
        start: Qt.point(0, 0)
        end: Qt.point(0, height)
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.04; color: "black" }
            GradientStop { position: 0.95; color: "black" }
            GradientStop { position: 1; color: "transparent" }
        }
    }
}
