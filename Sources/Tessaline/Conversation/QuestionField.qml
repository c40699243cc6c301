import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Templates as T
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Conversation

// The glass box where the question is typed: the field (1 to 14 lines, then
// it scrolls to the caret; the caret and the "Type or hold … to speak" hint
// stand in it while it is empty) and, at its right end, the stop button, the
// ask pill or the microphone. Return sends; Shift+Return breaks the line.
GlassSurface {
    id: box

    required property ConversationViewModel conversation
    required property ConversationViewState viewState

    cornerRadius: 22
    tint: 0.06
    implicitHeight: Math.max(scroll.height, rightEnd.implicitHeight) + 22

    function takeFocus() { editor.forceActiveFocus() }
    function giveUpFocus() { editor.focus = false }

    Item {
        anchors { fill: parent; leftMargin: 18; rightMargin: 14; topMargin: 11; bottomMargin: 11 }

        // The placeholder: the blinking caret and the hint.
        Row {
            objectName: "fieldHint"
            anchors.verticalCenter: scroll.verticalCenter
            visible: box.viewState.placeholderShown
            spacing: 0
            // Never under the microphone: a narrow field cuts the hint.
            width: Math.min(implicitWidth, scroll.width)
            clip: true

            BlinkingCaret { anchors.verticalCenter: parent.verticalCenter }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 2
                spacing: 7
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Type or hold")
                    color: Qt.rgba(1, 1, 1, 0.32)
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(20)
                }
                KeycapChip {
                    objectName: "keycap"
                    anchors.verticalCenter: parent.verticalCenter
                    label: box.viewState.keycapLabel
                    fontSize: 14
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("to speak")
                    color: Qt.rgba(1, 1, 1, 0.32)
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(20)
                }
            }
        }

        // The text grows the field up to 14 lines, then scrolls inside it,
        // keeping the caret's line in view. Lines are measured as the text
        // edit lays them out: a line set in a taller fallback font (Japanese,
        // say) is a taller line.
        Flickable {
            id: scroll

            readonly property real lineHeight: box.viewState.fieldLineHeight(editor.font)

            objectName: "questionScroll"
            anchors { left: parent.left; right: rightEnd.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
            height: box.viewState.fieldHeight(editor.textDocument, editor.contentHeight, lineHeight)
            contentWidth: width
            contentHeight: editor.height
            clip: true
            interactive: contentHeight > height
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds

            function followCaret() {
                contentY = box.viewState.fieldScroll(editor.textDocument, contentY, height, contentHeight,
                                                     editor.cursorRectangle.y, lineHeight)
            }
            onHeightChanged: followCaret()
            onContentHeightChanged: followCaret()

            T.TextArea {
                id: editor

                objectName: "questionField"
                width: scroll.width
                height: Math.max(contentHeight, scroll.lineHeight)
                padding: 0
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: "white"
                // The placeholder's caret stands in while the field is empty.
                cursorVisible: activeFocus && text.length > 0
                selectionColor: Qt.rgba(1, 1, 1, 0.3)
                selectedTextColor: "white"
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(20)
                background: null
                focus: true

                onCursorRectangleChanged: scroll.followCaret()
                onTextChanged: if (text !== box.conversation.inputText) box.conversation.inputText = text
                Keys.onReturnPressed: (event) => {
                    if (event.modifiers & Qt.ShiftModifier) {
                        event.accepted = false
                        return
                    }
                    box.viewState.submit()
                }
                Keys.onEnterPressed: (event) => box.viewState.submit()
                Component.onCompleted: text = box.conversation.inputText
                Connections {
                    target: box.conversation
                    function onInputTextChanged() {
                        if (editor.text !== box.conversation.inputText)
                            editor.text = box.conversation.inputText
                    }
                }
            }
        }

        // The right end.
        Item {
            id: rightEnd

            objectName: "fieldControls"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            implicitWidth: controls.implicitWidth
            implicitHeight: controls.implicitHeight
            width: implicitWidth
            height: implicitHeight
            Behavior on width { NumberAnimation { duration: NotchAnim.glide.duration; easing: NotchAnim.glide.easing } }

            Row {
                id: controls

                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 14

                NotchGlassIconButtonStyle {
                    id: stopButton
                    objectName: "stopButton"
                    visible: box.viewState.control === "stop"
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: box.viewState.stop()
                    Text {
                        anchors.centerIn: parent
                        text: Symbols.glyph("stop.fill")
                        color: Qt.rgba(1, 1, 1, 0.85)
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(13)
                        font.weight: Font.DemiBold
                    }
                }
                T.AbstractButton {
                    id: microphone
                    objectName: "microphoneButton"
                    visible: box.viewState.control === "microphone"
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: box.viewState.voiceAvailable
                    implicitWidth: 30
                    implicitHeight: 30
                    hoverEnabled: true
                    containmentMask: QtObject {
                        function contains(point: point): bool {
                            return GlassStyle.circleContains(30, point)
                        }
                    }
                    contentItem: Text {
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: Symbols.glyph("mic")
                        color: Qt.rgba(1, 1, 1, 0.4)
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(22)
                    }
                    background: null
                    onClicked: box.conversation.toggleMic()
                    Controls.ToolTip.visible: hovered
                    Controls.ToolTip.text: box.viewState.microphoneTooltip
                }
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    active: box.viewState.control === "ask" || box.viewState.asksBesideMicrophone
                    sourceComponent: AskPillButton {
                        viewState: box.viewState
                        onClicked: box.viewState.submit()
                    }
                }
            }
        }
    }
}
