import QtQuick
import Tessaline.Kit

// A body of text between `minHeight` and `maxHeight` (minHeight ≤
// maxHeight): a multi-line editor with `placeholder` over it while it is
// empty when `editable`, else the text, selectable, scrolling without
// indicators. Edits are reported with edited().
Item {
    id: field

    property string text
    property bool editable: false
    property string placeholder
    property real minHeight: 0
    property real maxHeight: 200
    signal edited(string text)

    implicitWidth: 300
    implicitHeight: Math.min(Math.max(content.implicitHeight, minHeight), maxHeight) + 10

    Flickable {
        id: scroller
        x: 0
        y: 5
        width: parent.width
        height: parent.height - 10
        contentWidth: width
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        TextEdit {
            id: content
            objectName: "bodyText"
            width: scroller.width
            text: field.text
            readOnly: !field.editable
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12.5)
            color: KitPalette.withOpacity("white", field.editable ? 0.92 : 0.85)
            onTextChanged: if (field.editable && text !== field.text) field.edited(text)
        }
    }
    Text {
        objectName: "bodyPlaceholder"
        x: 5
        y: 6
        visible: field.editable && content.text === "" && field.placeholder !== ""
        text: field.placeholder
        font: content.font
        color: KitPalette.withOpacity("white", 0.32)
    }
}
