import QtQuick
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Widgets

// One file of the file list, 34 high: the kind's symbol and the name (cut
// in the middle), then the size and the date, which give way to Open and
// Attach while the pointer is over the row. Striped rows are washed white
// 2.8 %, the hovered one 9 %. The row itself does nothing on a click.
Item {
    id: row

    property string name
    property string glyph
    property string sizeText
    property string dateText
    property bool striped: false
    property bool isHovered: false
    signal hoverReported(bool inside)
    signal openRequested()
    signal attachRequested()

    implicitHeight: 34

    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        color: Qt.rgba(1, 1, 1, row.isHovered ? 0.09 : row.striped ? 0.028 : 0)
        Behavior on color {
            ColorAnimation { duration: 120; easing: NotchAnim.easeOut }
        }
    }
    Text {
        id: glyphText
        x: 14
        width: 18
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: Symbols.glyph(row.glyph)
        font.family: Symbols.family
        font.pointSize: Fonts.points(13)
        color: Qt.rgba(1, 1, 1, 0.75)
    }
    Text {
        objectName: "fileName"
        x: glyphText.x + glyphText.width + 8
        width: Math.max(0, row.width - 14 - 158 - x)
        anchors.verticalCenter: parent.verticalCenter
        text: row.name
        elide: Text.ElideMiddle
        maximumLineCount: 1
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(13)
        color: Qt.rgba(1, 1, 1, 0.92)
    }
    Item {
        objectName: "facts"
        x: row.width - 14 - 158
        width: 158
        height: parent.height
        opacity: row.isHovered ? 0 : 1
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 120; easing: NotchAnim.easeOut }
        }
        Text {
            objectName: "sizeText"
            width: 62
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: row.sizeText
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12)
            color: Qt.rgba(1, 1, 1, 0.5)
        }
        Text {
            objectName: "dateText"
            x: 62
            width: 96
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: row.dateText
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12)
            color: Qt.rgba(1, 1, 1, 0.5)
        }
    }
    HoverHandler {
        onHoveredChanged: row.hoverReported(hovered)
    }
    Item {
        objectName: "actions"
        x: row.width - 14 - 158
        width: 158
        height: parent.height
        opacity: row.isHovered ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 120; easing: NotchAnim.easeOut }
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            RowAction {
                objectName: "openAction"
                title: "Open"
                symbol: "arrow.up.forward.app"
                onClicked: row.openRequested()
            }
            RowAction {
                objectName: "attachAction"
                title: "Attach"
                symbol: "paperclip"
                onClicked: row.attachRequested()
            }
        }
    }
}
