import QtQuick
import Tessaline.Kit
import Tessaline.Widgets

// A title in an outlined row: a one-line field with `placeholder` as its
// prompt while `editable` (the outline azure; a line break of the title
// shows there as a space and stays in the title), else the text (or the
// placeholder when empty) on at most two lines, selectable. The text belongs
// to the owner: edits are reported with edited().
WidgetOutlinedRow {
    id: field

    property string text
    property bool editable: false
    property string placeholder
    signal edited(string text)

    accented: editable
    minHeight: 42

    FontMetrics {
        id: metrics
        font: shown.font
    }
    Item {
        width: parent.width
        height: field.editable ? input.implicitHeight : Math.min(shown.implicitHeight, 2 * shown.lineHeight)
        clip: !field.editable

        TextInput {
            id: input
            objectName: "titleInput"
            visible: field.editable
            width: parent.width
            text: SingleLineText.shown(field.text)
            clip: true
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(15)
            font.weight: Font.Medium
            color: KitPalette.withOpacity("white", 0.95)
            onTextEdited: field.edited(SingleLineText.edited(field.text, text))

            Text {
                visible: parent.text === ""
                text: field.placeholder
                font: parent.font
                color: KitPalette.withOpacity("white", 0.32)
            }
        }
        TextEdit {
            id: shown
            objectName: "titleText"
            readonly property real lineHeight: metrics.height
            visible: !field.editable
            width: parent.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: field.text !== "" ? field.text : field.placeholder
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(15)
            font.weight: Font.Medium
            color: KitPalette.withOpacity("white", 0.95)
        }
    }
}
