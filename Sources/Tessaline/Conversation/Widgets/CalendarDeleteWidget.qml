import QtQuick
import QtQuick.Layouts
import Tessaline.Kit
import Tessaline.Widgets

// The confirmation of deleting one event occurrence: the header with the
// deletion's status, the title (struck through once deleted), when, the
// calendar with its colour and, for a repeating event, that only this
// occurrence goes; the Delete button, or a gap once deleted.
GoogleCard {
    id: card

    required property QtObject model

    implicitWidth: 440

    WidgetReveal {
        Layout.fillWidth: true
        step: 0
        reduceMotion: card.model.reduceMotion
        DraftHeader {
            iconName: "appleCalendar"
            heading: "Delete event"
            statusKind: card.model.statusKind
            statusText: card.model.statusText
            reduceMotion: card.model.reduceMotion
        }
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: details.implicitHeight + 15

        Column {
            id: details
            x: 16
            y: 15
            width: parent.width - 32
            spacing: 13

            WidgetReveal {
                width: parent.width
                step: 1
                reduceMotion: card.model.reduceMotion
                Item {
                    implicitHeight: eventTitle.implicitHeight
                    // Once deleted, the same title under it carries the
                    // strike, so the line is in the secondary colour.
                    Text {
                        objectName: "strike"
                        visible: card.model.isDone
                        width: parent.width
                        text: eventTitle.text
                        wrapMode: eventTitle.wrapMode
                        maximumLineCount: eventTitle.maximumLineCount
                        elide: eventTitle.elide
                        font.family: eventTitle.font.family
                        font.pointSize: eventTitle.font.pointSize
                        font.weight: eventTitle.font.weight
                        font.strikeout: true
                        color: GSurface.textSecondary
                    }
                    Text {
                        id: eventTitle
                        objectName: "eventTitle"
                        width: parent.width
                        text: card.model.title
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(17)
                        font.weight: Font.Medium
                        color: GSurface.textPrimary
                    }
                }
            }
            WidgetReveal {
                width: parent.width
                step: 2
                reduceMotion: card.model.reduceMotion
                GoogleIconRow {
                    symbol: "clock"
                    Text {
                        objectName: "when"
                        width: parent.width
                        text: card.model.when
                        wrapMode: Text.Wrap
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(13)
                        color: GSurface.textSecondary
                    }
                }
            }
            WidgetReveal {
                width: parent.width
                step: 3
                reduceMotion: card.model.reduceMotion
                GoogleIconRow {
                    symbol: "calendar"
                    Row {
                        spacing: 8
                        Rectangle {
                            objectName: "calendarDot"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 11
                            height: 11
                            radius: 5.5
                            color: card.model.calendarColor
                        }
                        Text {
                            objectName: "calendarName"
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.model.calendarName
                            elide: Text.ElideRight
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(13)
                            color: GSurface.textSecondary
                        }
                    }
                }
            }
            WidgetReveal {
                objectName: "repeatRow"
                width: parent.width
                visible: card.model.repeats
                step: 4
                reduceMotion: card.model.reduceMotion
                GoogleIconRow {
                    symbol: "repeat"
                    Text {
                        width: parent.width
                        text: "Only this occurrence is deleted."
                        wrapMode: Text.Wrap
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(12)
                        color: GSurface.textSecondary
                    }
                }
            }
        }
    }

    Item {
        objectName: "buttonRow"
        Layout.fillWidth: true
        implicitHeight: card.model.isDone ? 15 : deleteReveal.implicitHeight + 31

        WidgetReveal {
            id: deleteReveal
            visible: !card.model.isDone
            x: parent.width - 16 - width
            y: 16
            step: 5
            reduceMotion: card.model.reduceMotion
            GoogleFilledButton {
                objectName: "deleteButton"
                title: "Delete"
                enabled: card.model.canDelete
                tint: card.model.deleteTint
                onClicked: card.model.remove()
            }
        }
    }
}
