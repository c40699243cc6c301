import QtQuick
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Onboarding

// The paragraph spoken on the access stage, shown in large type: each word
// lights up while the voice speaks it, and the permissions it names are
// buttons inside the text that request them.
Item {
    id: paragraph

    // Raw value of each permission → case name of its state.
    property var access: ({})
    property bool darkBackground: false
    // The permission the narration names now (raw value; empty for none).
    property string highlightedPermission: ""
    // Seconds into the "permissions" clip; undefined while it is not playing.
    property var narrationTime: undefined

    // A button was pressed: request these permissions (raw values), in order.
    signal request(var kinds)

    readonly property color ink: PermissionParagraph.ink(darkBackground)
    readonly property font wordFont: Qt.font({
        family: Fonts.roundedFamily,
        pointSize: Fonts.points(29),
        weight: Font.Light
    })

    implicitWidth: Math.min(900, Math.max(first.implicitWidth, second.implicitWidth, third.implicitWidth))
    implicitHeight: column.implicitHeight

    Accessible.role: Accessible.Grouping
    Accessible.name: PermissionParagraph.accessibilityLabel

    Column {
        id: column
        width: Math.min(900, paragraph.width)
        spacing: 28

        PermissionParagraphLayout {
            id: first
            objectName: "voiceBlock"
            width: column.width
            wordSpacing: PermissionParagraph.wordSpacing
            lineSpacing: PermissionParagraph.lineSpacing

            Repeater {
                model: PermissionParagraph.words("voiceLead")
                delegate: PermissionNarratedWord {
                    time: paragraph.narrationTime
                    ink: paragraph.ink
                    wordFont: paragraph.wordFont
                }
            }
            PermissionButtonGroup {
                button: "voice"
                punctuation: PermissionParagraph.fullStop
                paragraph: paragraph
            }
        }

        Column {
            width: column.width
            spacing: 16

            PermissionParagraphLayout {
                id: second
                objectName: "shortcutsBlock"
                width: column.width
                wordSpacing: PermissionParagraph.wordSpacing
                lineSpacing: PermissionParagraph.lineSpacing

                // "Turn on" never breaks between its two words.
                Row {
                    spacing: PermissionParagraph.wordSpacing
                    Repeater {
                        model: PermissionParagraph.words("shortcutsLead")
                        delegate: PermissionNarratedWord {
                            time: paragraph.narrationTime
                            ink: paragraph.ink
                            wordFont: paragraph.wordFont
                        }
                    }
                }
                PermissionButtonGroup {
                    button: "shortcuts"
                    paragraph: paragraph
                }
                Repeater {
                    model: PermissionParagraph.words("shortcutsTail")
                    delegate: PermissionNarratedWord {
                        time: paragraph.narrationTime
                        ink: paragraph.ink
                        wordFont: paragraph.wordFont
                    }
                }
            }

            PermissionParagraphLayout {
                id: third
                objectName: "controlBlock"
                width: column.width
                wordSpacing: PermissionParagraph.wordSpacing
                lineSpacing: PermissionParagraph.lineSpacing

                Repeater {
                    model: PermissionParagraph.words("controlLead")
                    delegate: PermissionNarratedWord {
                        time: paragraph.narrationTime
                        ink: paragraph.ink
                        wordFont: paragraph.wordFont
                    }
                }
                PermissionButtonGroup {
                    button: "control"
                    paragraph: paragraph
                }
                Repeater {
                    model: PermissionParagraph.words("controlTail")
                    delegate: PermissionNarratedWord {
                        time: paragraph.narrationTime
                        ink: paragraph.ink
                        wordFont: paragraph.wordFont
                    }
                }
            }
        }
    }
}
