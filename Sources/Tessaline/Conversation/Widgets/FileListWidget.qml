import QtQuick
import QtQuick.Layouts
import Tessaline.Kit
import Tessaline.Widgets

// The found files on a black sheet in the glass tray: the header (the file
// manager's mark, the title, the count), the column headings, and the rows
// in a lazily built list that scrolls past eight rows.
GlassTrayCard {
    id: card

    required property QtObject model

    sheet: "black"
    sheetRadius: 11
    inset: 7
    implicitWidth: 560

    WidgetReveal {
        Layout.fillWidth: true
        step: 0
        reduceMotion: card.model.reduceMotion
        Item {
            implicitHeight: Math.max(headIcon.implicitHeight, titleText.implicitHeight) + 22
            WidgetIconView {
                id: headIcon
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                iconName: "finder"
                size: 24
            }
            Text {
                id: titleText
                objectName: "title"
                x: headIcon.x + headIcon.width + 9
                width: Math.min(implicitWidth, parent.width - x - 14 - 8 - 9 - countText.implicitWidth)
                anchors.verticalCenter: parent.verticalCenter
                text: card.model.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(14)
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.95)
            }
            Text {
                id: countText
                objectName: "countLabel"
                x: titleText.x + titleText.width + 9
                anchors.verticalCenter: parent.verticalCenter
                text: card.model.countLabel
                maximumLineCount: 1
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(13)
                color: Qt.rgba(1, 1, 1, 0.45)
            }
        }
    }

    WidgetReveal {
        Layout.fillWidth: true
        step: 1
        reduceMotion: card.model.reduceMotion
        Item {
            implicitHeight: nameHeading.implicitHeight + 6
            Text {
                id: nameHeading
                x: 14
                width: parent.width - 28 - 158
                text: "Name"
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(11)
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.38)
            }
            Text {
                x: parent.width - 14 - 158
                width: 62
                horizontalAlignment: Text.AlignRight
                text: "Size"
                font: nameHeading.font
                color: nameHeading.color
            }
            Text {
                x: parent.width - 14 - 96
                width: 96
                horizontalAlignment: Text.AlignRight
                text: "Date Modified"
                font: nameHeading.font
                color: nameHeading.color
            }
            Rectangle {
                width: parent.width
                height: 1
                anchors.bottom: parent.bottom
                color: Qt.rgba(1, 1, 1, 0.08)
            }
        }
    }

    ListView {
        id: list
        objectName: "fileList"
        Layout.fillWidth: true
        implicitHeight: Math.min(count * card.model.rowHeight, card.model.listCap)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        model: card.model.rows
        delegate: WidgetReveal {
            id: entry
            required property string itemId
            required property string name
            required property string glyph
            required property string sizeText
            required property string dateText
            required property bool striped
            required property bool hovered
            required property int entryStep
            objectName: "file_" + itemId
            width: list.width
            step: entry.entryStep
            reduceMotion: card.model.reduceMotion

            FileRow {
                name: entry.name
                glyph: entry.glyph
                sizeText: entry.sizeText
                dateText: entry.dateText
                striped: entry.striped
                isHovered: entry.hovered
                onHoverReported: inside => card.model.hover(entry.itemId, inside)
                onOpenRequested: card.model.open(entry.itemId)
                onAttachRequested: card.model.attach(entry.itemId)
            }
        }
    }
}
