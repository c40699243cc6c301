import QtQuick
import QtQuick.Controls
import Tessaline.Kit
import Tessaline.BrackwelDictation

// The dictation panel in the open notch: level bars while the user speaks,
// sweeping bars while the text is cleaned, the finished text with Copy and
// Search and a self-closing dismiss ring when it could not be pasted, and
// the failure notice. It only draws the controller's state and forwards
// the three presses.
Item {
    id: panel

    required property BrackwelDictationViewModel dictation
    property real resultTextMaxHeight: 60

    readonly property string content: dictation.panelContent
    readonly property bool showsResult: content === "result"
    readonly property bool showsError: content === "error"
    readonly property bool showsProcessing: content === "processing"

    implicitHeight: showsResult ? dictation.resultPanelHeight
                                : showsError ? errorColumn.implicitHeight + 12 : 28 + 12

    // Listening and processing: bars in a 72 × 28 frame, centred.
    Item {
        id: barsFrame
        objectName: "dictationBars"
        visible: !panel.showsResult && !panel.showsError
        anchors.centerIn: parent
        width: 72
        height: 28
        ListeningBars {
            objectName: "listeningBars"
            anchors.fill: parent
            visible: !panel.showsProcessing
            levels: panel.dictation.speech ? panel.dictation.speech.inputLevels : null
            gain: 1.25
            color: "white"
            glowColor: "white"
            glowRadius: 3
        }
        ProcessingBars {
            objectName: "processingBars"
            anchors.fill: parent
            visible: panel.showsProcessing
            levels: panel.dictation.speech ? panel.dictation.speech.inputLevels : null
            gain: 1.25
            color: "white"
            glowColor: "white"
            glowRadius: 3
        }
    }

    // The result: the text (scrolling, no bar, selectable, 2 points between
    // its lines) above Copy and Search, the dismiss ring in the corner.
    Item {
        id: resultPanel
        objectName: "dictationResult"
        visible: panel.showsResult
        anchors { fill: parent; leftMargin: 20; rightMargin: 20; topMargin: 6; bottomMargin: 6 }

        Column {
            anchors.centerIn: parent
            width: parent.width
            spacing: 10

            Flickable {
                id: resultScroll
                objectName: "dictationResultScroll"
                width: parent.width
                // The text's wrapped height, at most the maximum.
                height: Math.min(resultText.contentHeight, panel.resultTextMaxHeight)
                contentWidth: width
                contentHeight: resultText.contentHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height

                TextEdit {
                    id: resultText
                    objectName: "dictationResultText"
                    // The controller measures the text at this width.
                    readonly property real textWidth: width - leftPadding - rightPadding
                    width: resultScroll.width
                    height: contentHeight
                    leftPadding: 24
                    rightPadding: 24
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    horizontalAlignment: TextEdit.AlignHCenter
                    text: panel.dictation.filteredText
                    color: Qt.rgba(1, 1, 1, 0.94)
                    selectionColor: Qt.rgba(1, 1, 1, 0.3)
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(15)
                    LineSpacing {
                        document: resultText.textDocument
                        spacing: panel.dictation.resultTextLineSpacing
                    }
                    onTextWidthChanged: panel.dictation.setResultTextWidth(textWidth)
                    Component.onCompleted: panel.dictation.setResultTextWidth(textWidth)
                }
            }

            Row {
                id: actions
                width: parent.width
                spacing: 10
                BrackwelButtonStyle {
                    objectName: "dictationCopy"
                    width: (actions.width - actions.spacing) / 2
                    primary: false
                    label: "Copy"
                    symbol: "doc.on.doc"
                    onClicked: panel.dictation.copyResult()
                }
                BrackwelButtonStyle {
                    objectName: "dictationSearch"
                    width: (actions.width - actions.spacing) / 2
                    primary: true
                    label: "Search"
                    symbol: "sparkle.magnifyingglass"
                    onClicked: panel.dictation.triggerSearch()
                }
            }
        }

        BrackwelResultDismissButton {
            objectName: "dictationDismiss"
            anchors { top: parent.top; right: parent.right; topMargin: -1; rightMargin: -2 }
            dictation: panel.dictation
            running: panel.showsResult && panel.visible
            onClicked: panel.dictation.cancel(true)
        }
    }

    // The failure notice.
    Column {
        id: errorColumn
        objectName: "dictationError"
        visible: panel.showsError
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 20; rightMargin: 20 }
        spacing: 6
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Couldn’t dictate"
            color: Qt.rgba(1, 1, 1, 0.78)
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(13)
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "dictationErrorMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: panel.dictation.errorText
            color: Qt.rgba(1, 1, 1, 0.88)
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(13)
        }
    }
}
