import QtQuick
import QtQuick.Controls
import Tessaline.Kit
import Tessaline.Onboarding

// The practice field of the dictation and rewrite stages: plain text in a
// scrolling area on white 34 %, black 17-point text, a selection that stays
// blue with white text while the window is not active, the placeholder 17
// from the left and 12 from the top while empty. Its text is the model's
// (`text`); a user edit is announced by edited(), every selection change by
// selectionReported() when `reportsSelection` is on. It asks for the
// keyboard once, 0.12 s after it is shown (on `clock`).
Item {
    id: editor

    property string text
    property string placeholder
    property bool selectAllOnFocus: false
    property bool reportsSelection: false
    property QtObject clock: null
    readonly property var look: OnboardingStyle.editor
    readonly property alias coordinator: coordinator
    signal edited(string text)
    signal selectionReported(int location, int length, string text)

    Rectangle {
        anchors.fill: parent
        color: editor.look.background
    }
    ScrollView {
        id: scroll
        anchors.fill: parent
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        TextArea {
            id: area
            objectName: "trainingTextArea"
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            persistentSelection: true
            selectByMouse: true
            color: "black"
            selectionColor: editor.look.selection
            selectedTextColor: editor.look.selectedText
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(editor.look.fontSize)
            leftPadding: editor.look.inset
            rightPadding: editor.look.inset
            topPadding: editor.look.inset
            bottomPadding: editor.look.inset
            background: null
            placeholderText: ""
        }
    }
    Text {
        objectName: "trainingPlaceholder"
        x: editor.look.placeholderX
        y: editor.look.placeholderY
        visible: area.length === 0
        text: editor.placeholder
        textFormat: Text.PlainText
        color: editor.look.placeholderColor
        font: area.font
    }
    TrainingTextEditorCoordinator {
        id: coordinator
        clock: editor.clock
        selectAllOnFocus: editor.selectAllOnFocus
        reportsSelection: editor.reportsSelection
        text: editor.text
        onEdited: text => editor.edited(text)
        onSelectionReported: (location, length, text) => editor.selectionReported(location, length, text)
    }
    Component.onCompleted: coordinator.editor = area
}
