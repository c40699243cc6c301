import QtQuick
import QtQuick.Layouts
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Conversation

// The open notch's conversation: the content area (another feature's
// surface, the wave, the answer, the example prompts or nothing) over the
// notices and the question field. What shows, where and how tall comes from
// the view state; the view reports the heights it measures back to it.
FocusScope {
    id: view

    required property ConversationViewModel conversation
    required property ConversationViewState viewState
    // Other features' views that take the content area's place, given by the
    // notch.
    property Component systemHUDView: null
    property Component onboardingView: null
    property Component dictationView: null
    property Component mediaView: null

    property bool dropTargeted: false

    focus: true
    Keys.onEscapePressed: view.viewState.escapePressed()

    ColumnLayout {
        id: stack

        anchors {
            fill: parent
            leftMargin: view.viewState.horizontalPadding
            rightMargin: view.viewState.horizontalPadding
            topMargin: view.viewState.topPadding
            bottomMargin: view.viewState.bottomPadding
        }
        spacing: view.viewState.spacing
        Behavior on spacing { NumberAnimation { duration: NotchAnim.glide.duration; easing: NotchAnim.glide.easing } }

        // The content area.
        Item {
            id: contentArea

            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: false

            Loader {
                id: content

                readonly property string surface: view.viewState.surface
                readonly property string resultKey: view.viewState.resultKey

                width: parent.width
                // The answer scrolls within the whole area; the other faces
                // take their own height.
                height: surface === "result" ? parent.height : implicitHeight
                anchors.top: view.viewState.alignBottom ? undefined : parent.top
                anchors.bottom: view.viewState.alignBottom ? parent.bottom : undefined
                sourceComponent: {
                    switch (surface) {
                    case "systemHUD": return view.systemHUDView
                    case "onboarding": return view.onboardingView
                    case "dictation": return view.dictationView
                    case "media": return view.mediaView
                    case "wave": return waveFace
                    case "result": return resultFace
                    case "suggestions": return examplePrompts
                    default: return null
                    }
                }
                // A new answer is a new view, made once the change is done.
                onResultKeyChanged: if (surface === "result" && item) Qt.callLater(reload)
                function reload() {
                    if (surface !== "result")
                        return
                    active = false
                    active = true
                }
                onLoaded: entrance.restart()

                ParallelAnimation {
                    id: entrance
                    NumberAnimation {
                        target: content.item; property: "opacity"; from: 0; to: 1
                        duration: content.surface === "result" ? 340 : NotchAnim.glide.duration
                        easing: content.surface === "result" ? NotchAnim.easeOut : NotchAnim.glide.easing
                    }
                    NumberAnimation {
                        target: content.item; property: "scale"; from: 0.97; to: 1
                        duration: content.surface === "result" ? 340 : NotchAnim.glide.duration
                        easing: content.surface === "result" ? NotchAnim.easeOut : NotchAnim.glide.easing
                    }
                }
            }
        }

        // The notices: the error line and the pending attachments.
        NotchNotice {
            Layout.fillWidth: true
            visible: view.viewState.showsErrorLine
            viewState: view.viewState
        }
        Row {
            id: attachmentsRow

            objectName: "attachmentsRow"
            Layout.alignment: Qt.AlignHCenter
            visible: view.viewState.showsAttachmentsRow
            spacing: 12

            Repeater {
                model: view.viewState.pendingAttachments
                AttachmentPreviewCard {
                    objectName: "attachmentCard"
                    // A picture's card is taller than a file's.
                    anchors.verticalCenter: parent.verticalCenter
                    removable: true
                    onRemove: view.viewState.removeAttachment(attachmentId)
                }
            }
            onHeightChanged: if (visible) Qt.callLater(() => view.viewState.reportHeight("attachmentsRow", height))
            onVisibleChanged: Qt.callLater(() => view.viewState.reportHeight("attachmentsRow", visible ? height : 0))
        }

        // The question field, folded away while the wave shows or a widget
        // asks for it.
        QuestionField {
            id: field

            objectName: "questionBox"
            Layout.fillWidth: true
            Layout.preferredHeight: view.viewState.searchBoxInteractive ? implicitHeight : 0
            visible: view.viewState.showsSearchBox
            opacity: view.viewState.searchBoxInteractive ? 1 : 0
            enabled: view.viewState.searchBoxInteractive
            clip: !view.viewState.searchBoxInteractive
            conversation: view.conversation
            viewState: view.viewState
            onImplicitHeightChanged: report()
            function report() {
                if (view.viewState.searchBoxInteractive)
                    Qt.callLater(() => view.viewState.reportHeight("searchBox", implicitHeight))
            }
            Component.onCompleted: report()
        }
    }

    Connections {
        target: view.viewState
        function onFocusRequested(focused) {
            if (focused)
                field.takeFocus()
            else
                field.giveUpFocus()
        }
        function onLayoutChanged() { field.report() }
    }

    // Files dragged over the notch.
    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: (drag) => { view.dropTargeted = drag.hasUrls }
        onExited: view.dropTargeted = false
        onDropped: (drop) => {
            view.dropTargeted = false
            if (!drop.hasUrls)
                return
            view.conversation.addDroppedFiles(drop.urls)
            drop.acceptProposedAction()
        }
    }
    Loader {
        anchors { fill: parent; margins: 6 }
        active: view.dropTargeted
        sourceComponent: DropTargetOverlay { objectName: "dropOverlay" }
    }

    Component {
        id: waveFace
        WaveFace { viewState: view.viewState; conversation: view.conversation }
    }
    Component {
        id: resultFace
        ResultFace { viewState: view.viewState; conversation: view.conversation }
    }
    Component {
        id: examplePrompts
        ExamplePrompts { viewState: view.viewState }
    }

    Component.onCompleted: view.viewState.viewAppeared()
}
