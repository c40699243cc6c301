import QtQuick
import Tessaline.Kit

// The editable event card: header with the mark, the heading and the write's
// status; the title, the two times, the calendar and the notes; the Save
// button. Everything it shows and decides comes from its model.
Item {
    id: card

    required property QtObject model

    // The Google-style card colours.
    readonly property color base: Qt.rgba(0.122, 0.122, 0.122, 1)
    readonly property color raised: Qt.rgba(0.176, 0.18, 0.188, 1)
    readonly property color divider: Qt.rgba(0.235, 0.251, 0.263, 1)
    readonly property color textPrimary: Qt.rgba(0.91, 0.918, 0.929, 1)
    readonly property color textSecondary: Qt.rgba(0.604, 0.628, 0.651, 1)
    readonly property color blue: Qt.rgba(0.541, 0.706, 0.972, 1)
    readonly property color onBlue: Qt.rgba(0.125, 0.129, 0.141, 1)

    implicitWidth: 440
    implicitHeight: sheet.implicitHeight + 14

    Rectangle {
        id: sheet
        anchors.fill: parent
        anchors.margins: 7
        radius: 11
        color: card.base
        clip: true
        implicitHeight: column.implicitHeight

        Column {
            id: column
            width: parent.width

            Rectangle {
                width: parent.width
                height: header.implicitHeight + 22
                color: card.raised

                Row {
                    id: header
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    spacing: 9

                    Text {
                        objectName: "icon"
                        anchors.verticalCenter: parent.verticalCenter
                        text: Symbols.glyph("calendar")
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(19)
                        color: card.model.iconName === "googleCalendar" ? card.blue : "#ff5f57"
                    }
                    Text {
                        objectName: "heading"
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.model.heading
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(13)
                        font.weight: Font.Medium
                        color: card.textPrimary
                    }
                }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    spacing: 4
                    visible: card.model.statusKind !== "idle"

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: card.model.statusKind !== "working"
                        text: Symbols.glyph(card.model.statusKind === "done" ? "checkmark.circle.fill"
                                                                             : "exclamationmark.triangle.fill")
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(10.5)
                        color: status.color
                    }
                    Text {
                        id: status
                        objectName: "status"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, 260)
                        text: card.model.statusText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(10.5)
                        font.weight: card.model.statusKind === "done" ? Font.DemiBold : Font.Medium
                        color: card.model.statusKind === "done" ? Qt.rgba(0, 0.871, 0.58, 1)
                             : card.model.statusKind === "failed" ? KitPalette.orange
                             : KitPalette.withOpacity("white", 0.55)
                    }
                }
            }

            Column {
                x: 16
                width: parent.width - 32
                topPadding: 15
                spacing: 15

                TextInput {
                    objectName: "titleField"
                    width: parent.width
                    text: card.model.title
                    readOnly: card.model.locked
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(15)
                    font.weight: Font.Medium
                    color: KitPalette.withOpacity("white", 0.95)
                    onTextEdited: card.model.title = text
                }
                Row {
                    spacing: 14
                    Text {
                        width: 18
                        horizontalAlignment: Text.AlignHCenter
                        text: Symbols.glyph("clock")
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(14)
                        color: card.textSecondary
                    }
                    Row {
                        spacing: 8
                        TextInput {
                            objectName: "startField"
                            text: card.model.start
                            readOnly: card.model.locked
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(12.5)
                            font.weight: Font.Medium
                            color: KitPalette.withOpacity("white", 0.9)
                            onTextEdited: card.model.start = text
                        }
                        Text {
                            text: "\u2013"
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(13)
                            color: card.textSecondary
                        }
                        TextInput {
                            objectName: "endField"
                            text: card.model.end
                            readOnly: card.model.locked
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(12.5)
                            font.weight: Font.Medium
                            color: KitPalette.withOpacity("white", 0.9)
                            onTextEdited: card.model.end = text
                        }
                    }
                }
                Row {
                    spacing: 14
                    Text {
                        width: 18
                        horizontalAlignment: Text.AlignHCenter
                        text: Symbols.glyph("calendar")
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(14)
                        color: card.textSecondary
                    }
                    Row {
                        spacing: 8
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 11
                            height: 11
                            radius: 5.5
                            color: card.blue
                        }
                        Text {
                            objectName: "calendarLabel"
                            text: card.model.calendarLabel
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(13)
                            color: card.textSecondary
                        }
                    }
                }
                Row {
                    visible: card.model.showsNotes
                    spacing: 14
                    Text {
                        width: 18
                        horizontalAlignment: Text.AlignHCenter
                        text: Symbols.glyph("text.alignleft")
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(14)
                        color: card.textSecondary
                    }
                    TextInput {
                        objectName: "notesField"
                        width: 340
                        text: card.model.notes
                        readOnly: card.model.locked
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(12.5)
                        font.weight: Font.Medium
                        color: KitPalette.withOpacity("white", 0.9)
                        onTextEdited: card.model.notes = text
                        Text {
                            visible: parent.text.length === 0
                            text: "Add description"
                            font: parent.font
                            color: KitPalette.withOpacity("white", 0.32)
                        }
                    }
                }
            }

            Item {
                width: parent.width
                height: card.model.statusKind === "done" ? 15 : saveButton.height + 31

                Rectangle {
                    id: saveButton
                    objectName: "saveButton"
                    visible: card.model.statusKind !== "done"
                    enabled: card.model.canAdd
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    y: 16
                    width: saveLabel.implicitWidth
                    height: saveLabel.implicitHeight
                    radius: height / 2
                    color: card.model.canAdd ? card.blue : KitPalette.withOpacity("white", 0.08)
                    opacity: saveArea.pressed ? 0.76 : 1

                    Text {
                        id: saveLabel
                        leftPadding: 20
                        rightPadding: 20
                        topPadding: 9
                        bottomPadding: 9
                        text: card.model.saveTitle
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(13.5)
                        font.weight: Font.Medium
                        color: card.model.canAdd ? card.onBlue : card.textSecondary
                    }
                    MouseArea {
                        id: saveArea
                        anchors.fill: parent
                        onClicked: card.model.add()
                    }
                }
            }
        }
    }
}
