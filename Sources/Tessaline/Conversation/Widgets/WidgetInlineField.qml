import QtQuick
import Tessaline.Kit
import Tessaline.Widgets

// A short field without a frame: a one-line field with `placeholder` as its
// prompt while `editable`, else the text on one line, cut in the middle (an
// empty text shows nothing); on its one line a line break of the text shows
// as a space (and stays in the text). Monospaced when `monospaced`. Edits
// are reported with edited().
Item {
    id: field

    property string text
    property bool editable: false
    property string placeholder
    property bool monospaced: false
    signal edited(string text)

    readonly property string family: monospaced ? Fonts.monoFamily : Fonts.defaultFamily

    implicitWidth: editable ? Math.max(input.implicitWidth, prompt.implicitWidth) : shown.implicitWidth
    implicitHeight: editable ? input.implicitHeight : shown.implicitHeight

    TextInput {
        id: input
        objectName: "inlineInput"
        visible: field.editable
        width: parent.width
        text: SingleLineText.shown(field.text)
        clip: true
        font.family: field.family
        font.pointSize: Fonts.points(12.5)
        font.weight: Font.Medium
        color: KitPalette.withOpacity("white", 0.9)
        onTextEdited: field.edited(SingleLineText.edited(field.text, text))

        Text {
            id: prompt
            visible: parent.text === ""
            text: field.placeholder
            font: parent.font
            color: KitPalette.withOpacity("white", 0.32)
        }
    }
    Text {
        id: shown
        objectName: "inlineText"
        visible: !field.editable
        width: parent.width
        text: SingleLineText.shown(field.text)
        elide: Text.ElideMiddle
        maximumLineCount: 1
        font.family: field.family
        font.pointSize: Fonts.points(12.5)
        font.weight: Font.Medium
        color: KitPalette.withOpacity("white", 0.9)
    }
}
