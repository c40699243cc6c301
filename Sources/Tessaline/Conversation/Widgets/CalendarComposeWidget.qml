import QtQuick
import QtQuick.Layouts
import Tessaline.Kit
import Tessaline.Widgets

// The editable event card: header with the mark, the heading and the write's
// status; the title, the two times, the calendar with its colour and the
// notes; the Save button, or a gap once saved. Everything it shows and
// decides comes from its model.
GoogleCard {
    id: card

    required property QtObject model

    implicitWidth: 440

    WidgetReveal {
        Layout.fillWidth: true
        step: 0
        reduceMotion: card.model.reduceMotion
        DraftHeader {
            iconName: card.model.iconName
            heading: card.model.heading
            statusKind: card.model.statusKind
            statusText: card.model.statusText
            reduceMotion: card.model.reduceMotion
        }
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: fields.implicitHeight + 15

        Column {
            id: fields
            x: 16
            y: 15
            width: parent.width - 32
            spacing: 15

            WidgetReveal {
                width: parent.width
                step: 1
                reduceMotion: card.model.reduceMotion
                WidgetTitleField {
                    objectName: "titleField"
                    text: card.model.title
                    editable: !card.model.locked
                    placeholder: "Add title"
                    onEdited: text => card.model.title = text
                }
            }
            WidgetReveal {
                width: parent.width
                step: 2
                reduceMotion: card.model.reduceMotion
                GoogleIconRow {
                    symbol: "clock"
                    Row {
                        spacing: 8
                        WidgetInlineField {
                            objectName: "startField"
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.model.start
                            editable: !card.model.locked
                            onEdited: text => card.model.start = text
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\u2013"
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(13)
                            color: GSurface.textSecondary
                        }
                        WidgetInlineField {
                            objectName: "endField"
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.model.end
                            editable: !card.model.locked
                            onEdited: text => card.model.end = text
                        }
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
                            objectName: "calendarLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.model.calendarLabel
                            elide: Text.ElideRight
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(13)
                            color: GSurface.textSecondary
                        }
                    }
                }
            }
            WidgetReveal {
                objectName: "notesRow"
                width: parent.width
                visible: card.model.showsNotes
                step: 4
                reduceMotion: card.model.reduceMotion
                GoogleIconRow {
                    symbol: "text.alignleft"
                    WidgetInlineField {
                        objectName: "notesField"
                        width: parent.width
                        text: card.model.notes
                        editable: !card.model.locked
                        placeholder: "Add description"
                        onEdited: text => card.model.notes = text
                    }
                }
            }
        }
    }

    Item {
        objectName: "buttonRow"
        Layout.fillWidth: true
        implicitHeight: card.model.isDone ? 15 : saveReveal.implicitHeight + 31

        WidgetReveal {
            id: saveReveal
            visible: !card.model.isDone
            x: parent.width - 16 - width
            y: 16
            step: 5
            reduceMotion: card.model.reduceMotion
            GoogleFilledButton {
                objectName: "saveButton"
                title: card.model.saveTitle
                enabled: card.model.canAdd
                tint: GSurface.blue
                onClicked: card.model.add()
            }
        }
    }
}
