import QtQuick
import QtQuick.Layouts
import Tessaline.Kit
import Tessaline.Widgets

// A note draft: the header with the write's status; the title (new notes
// only), where the text goes, and the text; the Save or Add button in the
// notes' yellow, or a gap once written.
GoogleCard {
    id: card

    required property QtObject model

    implicitWidth: 440

    WidgetReveal {
        Layout.fillWidth: true
        step: 0
        reduceMotion: card.model.reduceMotion
        DraftHeader {
            iconName: "appleNotes"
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
            spacing: 13

            WidgetReveal {
                width: parent.width
                visible: !card.model.isAppend
                step: 1
                reduceMotion: card.model.reduceMotion
                WidgetTitleField {
                    objectName: "titleField"
                    text: card.model.title
                    editable: !card.model.locked
                    placeholder: "Title"
                    onEdited: text => card.model.title = text
                }
            }
            WidgetReveal {
                width: parent.width
                step: 2
                reduceMotion: card.model.reduceMotion
                GoogleIconRow {
                    symbol: "folder"
                    Text {
                        objectName: "place"
                        width: parent.width
                        text: card.model.place
                        elide: Text.ElideRight
                        maximumLineCount: 1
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
                WidgetBodyField {
                    objectName: "textField"
                    text: card.model.text
                    editable: !card.model.locked
                    placeholder: card.model.textPlaceholder
                    minHeight: 66
                    maxHeight: 132
                    onEdited: text => card.model.text = text
                }
            }
        }
    }

    Item {
        objectName: "buttonRow"
        Layout.fillWidth: true
        implicitHeight: card.model.isDone ? 15 : saveReveal.implicitHeight + 29

        WidgetReveal {
            id: saveReveal
            visible: !card.model.isDone
            x: parent.width - 16 - width
            y: 14
            step: 4
            reduceMotion: card.model.reduceMotion
            GoogleFilledButton {
                objectName: "saveButton"
                title: card.model.buttonTitle
                enabled: card.model.canSave
                tint: card.model.notesYellow
                onClicked: card.model.save()
            }
        }
    }
}
