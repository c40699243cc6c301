import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaline.Kit
import Tessaline.Widgets

// A mail draft: the header ("Reply" or "New Message") with the send's
// status; To, Subject and the body; Send, and with a reply voice the button
// that dictates changes and the line that says what the voice is doing.
GoogleCard {
    id: card

    required property QtObject model

    readonly property bool reply: model.isReply

    implicitWidth: 440

    WidgetReveal {
        Layout.fillWidth: true
        step: 0
        reduceMotion: card.model.reduceMotion
        DraftHeader {
            iconName: "gmail"
            iconSize: 17
            heading: card.model.heading
            verticalPadding: card.reply ? 7 : 11
            statusKind: card.model.statusKind
            statusText: card.model.statusText
            reduceMotion: card.model.reduceMotion
        }
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: fields.implicitHeight + (card.reply ? 10 : 14)

        Column {
            id: fields
            x: 16
            y: card.reply ? 10 : 14
            width: parent.width - 32
            spacing: card.reply ? 8 : 12

            WidgetReveal {
                width: parent.width
                step: 1
                reduceMotion: card.model.reduceMotion
                GoogleUnderlineField {
                    objectName: "toField"
                    label: "To"
                    text: card.model.to
                    editable: card.model.headerEditable
                    monospaced: true
                    onEdited: text => card.model.to = text
                }
            }
            WidgetReveal {
                width: parent.width
                step: 2
                reduceMotion: card.model.reduceMotion
                GoogleUnderlineField {
                    objectName: "subjectField"
                    label: "Subject"
                    text: card.model.subject
                    editable: card.model.headerEditable
                    onEdited: text => card.model.subject = text
                }
            }
            WidgetReveal {
                width: parent.width
                step: 3
                reduceMotion: card.model.reduceMotion
                WidgetBodyField {
                    objectName: "bodyField"
                    text: card.model.body
                    editable: !card.model.locked
                    placeholder: card.model.bodyPlaceholder
                    minHeight: card.reply ? 150 : 62
                    maxHeight: card.reply ? 190 : 108
                    onEdited: text => card.model.body = text
                }
            }
        }
    }

    Item {
        objectName: "actionRow"
        Layout.fillWidth: true
        implicitHeight: card.model.isDone ? 15
                                          : actions.implicitHeight + (card.reply ? 10 + 11 : 14 + 15)

        WidgetReveal {
            id: actions
            visible: !card.model.isDone
            x: 16
            y: card.reply ? 10 : 14
            width: parent.width - 32
            step: 4
            reduceMotion: card.model.reduceMotion
            Item {
                implicitHeight: Math.max(sendButton.implicitHeight, voiceButton.visible ? voiceButton.implicitHeight : 0)
                GoogleFilledButton {
                    id: sendButton
                    objectName: "sendButton"
                    anchors.verticalCenter: parent.verticalCenter
                    title: "Send"
                    symbol: "paperplane.fill"
                    enabled: card.model.canSend
                    tint: GSurface.blue
                    onClicked: card.model.send()
                }
                NotchGlassButtonStyle {
                    id: voiceButton
                    objectName: "voiceButton"
                    visible: card.model.voiceEnabled
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: card.model.voiceButtonEnabled
                    prominent: false
                    tint: KitPalette.azure
                    onClicked: card.model.toggleVoice()
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: card.model.voiceHelp

                    Item {
                        implicitWidth: voiceLabel.implicitWidth + 24
                        implicitHeight: 31
                        Row {
                            id: voiceLabel
                            anchors.centerIn: parent
                            spacing: 5
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: Symbols.glyph(card.model.voiceSymbol)
                                font.family: Symbols.family
                                font.pointSize: Fonts.points(12)
                                font.weight: Font.Medium
                                color: card.model.voiceColor
                            }
                            Text {
                                objectName: "voiceTitle"
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.model.voiceTitle
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(12)
                                font.weight: Font.Medium
                                color: card.model.voiceColor
                            }
                        }
                    }
                }
            }
        }
    }

    Item {
        Layout.fillWidth: true
        visible: card.model.voiceStatusLine !== ""
        implicitHeight: visible ? voiceLine.implicitHeight + 8 : 0
        Text {
            id: voiceLine
            objectName: "voiceStatusLine"
            x: 16
            width: parent.width - 32
            text: card.model.voiceStatusLine
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(11)
            color: GSurface.textSecondary
        }
    }
}
