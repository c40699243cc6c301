import QtQuick
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Conversation

// The faint line of example requests over the empty question field: every
// two seconds the next usable prompt rises in as the last one rises away
// (under reduce motion they only cross-fade).
Item {
    id: prompts

    required property ConversationViewState viewState
    readonly property SuggestionTicker ticker: viewState.suggestions

    implicitHeight: 10 + shown.implicitHeight
    clip: true

    Text {
        id: shown
        objectName: "examplePrompt"
        y: 10
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: prompts.ticker.current
        color: Qt.rgba(1, 1, 1, 0.3)
        font: prompts.viewState.suggestionFont
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPointSize: font.pointSize * 0.6
        elide: Text.ElideRight

        property string previous
        onTextChanged: {
            leaving.text = previous
            previous = text
            if (leaving.text !== "")
                swap.restart()
        }
    }
    Text {
        id: leaving
        y: 10
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        color: shown.color
        font: shown.font
        fontSizeMode: Text.HorizontalFit
        minimumPointSize: shown.minimumPointSize
        opacity: 0
    }
    ParallelAnimation {
        id: swap
        NumberAnimation { target: shown; property: "opacity"; from: 0; to: 1; duration: 420; easing: NotchAnim.easeInOut }
        NumberAnimation { target: shown; property: "y"; from: ReduceMotion.enabled ? 10 : 18; to: 10; duration: 420; easing: NotchAnim.easeInOut }
        NumberAnimation { target: leaving; property: "opacity"; from: 1; to: 0; duration: 420; easing: NotchAnim.easeInOut }
        NumberAnimation { target: leaving; property: "y"; from: 10; to: ReduceMotion.enabled ? 10 : 2; duration: 420; easing: NotchAnim.easeInOut }
    }

    // Reported once the change is done; a view made and taken away in one
    // change reports nothing.
    function reportHeightLater() {
        Qt.callLater(() => {
            if (prompts && prompts.viewState)
                prompts.viewState.reportHeight("suggestion", prompts.implicitHeight)
        })
    }
    onImplicitHeightChanged: reportHeightLater()
    Component.onCompleted: {
        prompts.ticker.setShown(true)
        reportHeightLater()
    }
    Component.onDestruction: {
        prompts.ticker.setShown(false)
        prompts.viewState.reportHeight("suggestion", 0)
    }
}
