import QtQuick
import QtQuick.Layouts
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Widgets

// Search results: the head line (mark, heading, count), a divider, and one
// clickable row per result (mark, name, "kind · modified", an arrow that
// turns blue under the pointer) in a list that scrolls past 200 points;
// "Nothing matched." without results.
GoogleCard {
    id: card

    required property QtObject model

    implicitWidth: 440

    WidgetReveal {
        Layout.fillWidth: true
        step: 0
        reduceMotion: card.model.reduceMotion
        Item {
            implicitHeight: head.implicitHeight + 26
            Row {
                id: head
                x: 16
                y: 14
                width: parent.width - 32
                spacing: 10
                WidgetIconView {
                    id: headIcon
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: card.model.iconName
                    symbolName: card.model.iconSymbol
                    size: 22
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, parent.width - headIcon.width - 10 - 8)
                    spacing: 1
                    Text {
                        objectName: "heading"
                        width: parent.width
                        text: card.model.heading
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(14.5)
                        font.weight: Font.Medium
                        color: GSurface.textPrimary
                    }
                    Text {
                        objectName: "countLine"
                        width: parent.width
                        text: card.model.countLine
                        wrapMode: Text.Wrap
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(11.5)
                        color: GSurface.textSecondary
                    }
                }
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: GSurface.divider
    }

    WidgetReveal {
        Layout.fillWidth: true
        visible: card.model.isEmpty
        step: 1
        reduceMotion: card.model.reduceMotion
        Item {
            implicitHeight: nothing.implicitHeight + 36
            Text {
                id: nothing
                objectName: "nothingMatched"
                x: 16
                y: 18
                width: parent.width - 32
                text: "Nothing matched."
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(13)
                color: GSurface.textSecondary
            }
        }
    }

    Flickable {
        objectName: "resultList"
        Layout.fillWidth: true
        visible: !card.model.isEmpty
        implicitHeight: Math.min(contentHeight, 200)
        contentWidth: width
        contentHeight: rows.implicitHeight + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        Column {
            id: rows
            x: 8
            y: 8
            width: parent.width - 16
            spacing: 2

            Repeater {
                model: card.model.rows
                delegate: WidgetReveal {
                    id: entry
                    required property string fileId
                    required property string name
                    required property string subtitle
                    required property string iconName
                    required property string iconSymbol
                    required property bool hovered
                    required property int entryStep
                    objectName: "result_" + fileId
                    width: rows.width
                    step: entry.entryStep
                    reduceMotion: card.model.reduceMotion

                    Item {
                        implicitHeight: line.implicitHeight + 16

                        ContinuousRectangle {
                            objectName: "highlight"
                            anchors.fill: parent
                            radius: 7
                            color: Qt.rgba(1, 1, 1, entry.hovered ? 0.07 : 0)
                            Behavior on color {
                                ColorAnimation { duration: 120; easing: NotchAnim.easeOut }
                            }
                        }
                        Row {
                            id: line
                            x: 10
                            y: 8
                            width: parent.width - 20
                            spacing: 11
                            WidgetIconView {
                                id: rowIcon
                                anchors.verticalCenter: parent.verticalCenter
                                iconName: entry.iconName
                                symbolName: entry.iconSymbol
                                size: 20
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.max(0, line.width - rowIcon.width - arrow.width - 11 - 8)
                                spacing: 1
                                Text {
                                    objectName: "name"
                                    width: parent.width
                                    text: entry.name
                                    elide: Text.ElideMiddle
                                    maximumLineCount: 1
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(13)
                                    color: GSurface.textPrimary
                                }
                                Text {
                                    objectName: "subtitle"
                                    width: parent.width
                                    text: entry.subtitle
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(11.5)
                                    color: GSurface.textSecondary
                                }
                            }
                        }
                        Text {
                            id: arrow
                            objectName: "arrow"
                            x: parent.width - 10 - width
                            anchors.verticalCenter: parent.verticalCenter
                            text: Symbols.glyph("arrow.up.forward")
                            font.family: Symbols.family
                            font.pointSize: Fonts.points(11)
                            font.weight: Font.Medium
                            color: entry.hovered ? GSurface.blue
                                                 : Qt.rgba(GSurface.textSecondary.r, GSurface.textSecondary.g,
                                                           GSurface.textSecondary.b, 0.5)
                            Behavior on color {
                                ColorAnimation { duration: 120; easing: NotchAnim.easeOut }
                            }
                        }
                        HoverHandler {
                            onHoveredChanged: card.model.hover(entry.fileId, hovered)
                        }
                        MouseArea {
                            objectName: "rowArea"
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: card.model.open(entry.fileId)
                        }
                    }
                }
            }
        }
    }
}
