import QtQuick
import Tessaline.Kit
import Tessaline.Widgets

// One labelled line over a rule of GSurface.divider: the label (13, in a
// box 52 wide) and, 10 to its right, the text at 13.5 (monospaced when
// `monospaced`): a plain one-line field while `editable` (its edits
// reported with edited()), else the text on one line, cut with an ellipsis;
// a line break of the text shows as a space on that line.
Column {
    id: field

    property string label
    property string text
    property bool editable: false
    property bool monospaced: false
    signal edited(string text)

    readonly property string family: monospaced ? Fonts.monoFamily : Fonts.defaultFamily

    spacing: 6

    Item {
        width: field.width
        implicitHeight: Math.max(labelText.implicitHeight, input.implicitHeight, shown.implicitHeight)

        Text {
            id: labelText
            width: 52
            anchors.verticalCenter: parent.verticalCenter
            text: field.label
            elide: Text.ElideRight
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(13)
            color: GSurface.textSecondary
        }
        TextInput {
            id: input
            objectName: "fieldInput"
            visible: field.editable
            x: 62
            width: parent.width - 62
            anchors.verticalCenter: parent.verticalCenter
            text: SingleLineText.shown(field.text)
            clip: true
            selectByMouse: true
            selectionColor: GSurface.blue
            cursorDelegate: Rectangle { width: 1.5; color: GSurface.blue; visible: input.cursorVisible }
            font.family: field.family
            font.pointSize: Fonts.points(13.5)
            color: GSurface.textPrimary
            onTextEdited: field.edited(SingleLineText.edited(field.text, text))
        }
        Text {
            id: shown
            objectName: "fieldText"
            visible: !field.editable
            x: 62
            width: parent.width - 62
            anchors.verticalCenter: parent.verticalCenter
            text: SingleLineText.shown(field.text)
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: field.family
            font.pointSize: Fonts.points(13.5)
            color: GSurface.textPrimary
        }
    }
    Rectangle {
        width: field.width
        height: 1
        color: GSurface.divider
    }
}
