import QtQuick
import QtQuick.Layouts
import Tessaline.Kit
import Tessaline.Widgets

// The coming events, read only: the head line (mark, heading, count), a
// divider, and the rows (each with its calendar's colour as a bar and a
// wash, the title, the time and calendar, the day at the right) in a list
// that scrolls past 210 points; "Nothing scheduled." without events.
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
                spacing: 9
                WidgetIconView {
                    id: headIcon
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: card.model.iconName
                    symbolName: card.model.iconSymbol
                    size: 19
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, parent.width - headIcon.width - 9 - 8)
                    spacing: 1
                    Text {
                        objectName: "heading"
                        width: parent.width
                        text: card.model.heading
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(15)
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
                objectName: "nothingScheduled"
                x: 16
                y: 18
                width: parent.width - 32
                text: "Nothing scheduled."
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(13)
                color: GSurface.textSecondary
            }
        }
    }

    Flickable {
        objectName: "eventList"
        Layout.fillWidth: true
        visible: !card.model.isEmpty
        implicitHeight: Math.min(contentHeight, 210)
        contentWidth: width
        contentHeight: rows.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        Column {
            id: rows
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 6

            Repeater {
                model: card.model.rows
                delegate: WidgetReveal {
                    id: entry
                    required property string eventId
                    required property string title
                    required property string day
                    required property string time
                    required property string calendar
                    required property color accent
                    required property int entryStep
                    objectName: "event_" + eventId
                    width: rows.width
                    step: entry.entryStep
                    reduceMotion: card.model.reduceMotion

                    Item {
                        implicitHeight: block.implicitHeight + 18

                        ContinuousRectangle {
                            objectName: "wash"
                            anchors.fill: parent
                            radius: 7
                            color: Qt.rgba(entry.accent.r, entry.accent.g, entry.accent.b, 0.13)
                        }
                        // The bar takes the rounding of the row's left corners.
                        Item {
                            width: 3.5
                            height: parent.height
                            clip: true
                            ContinuousRectangle {
                                objectName: "bar"
                                width: 14
                                height: parent.height
                                radius: 7
                                color: entry.accent
                            }
                        }
                        Column {
                            id: block
                            x: 3.5 + 11
                            y: 9
                            width: Math.max(0, parent.width - x - 8 - dayText.implicitWidth - 12)
                            spacing: 2
                            Text {
                                objectName: "eventTitle"
                                width: parent.width
                                text: SingleLineText.shown(entry.title)
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(13)
                                font.weight: Font.Medium
                                color: GSurface.textPrimary
                            }
                            Row {
                                spacing: 6
                                DigitText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: entry.time
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(11.5)
                                    color: GSurface.textSecondary
                                }
                                Text {
                                    objectName: "separator"
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: entry.calendar !== ""
                                    text: "\u00B7"
                                    color: Qt.rgba(GSurface.textSecondary.r, GSurface.textSecondary.g,
                                                   GSurface.textSecondary.b, 0.6)
                                }
                                Text {
                                    objectName: "calendarName"
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: entry.calendar !== ""
                                    text: SingleLineText.shown(entry.calendar)
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(11.5)
                                    color: GSurface.textSecondary
                                }
                            }
                        }
                        Text {
                            id: dayText
                            objectName: "day"
                            x: parent.width - 12 - width
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.day
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(11.5)
                            font.weight: Font.Medium
                            color: GSurface.textSecondary
                        }
                    }
                }
            }
        }
    }
}
