import QtQuick
import Tessaline.Onboarding

// A permission button in the running text, with the punctuation that
// follows it; the two never part at a line break.
Row {
    id: group

    required property string button
    required property Item paragraph
    // {text, start, end} of the punctuation after the button; none: nothing.
    property var punctuation: null

    spacing: 3

    PermissionInlineButton {
        anchors.verticalCenter: parent.verticalCenter
        info: PermissionParagraph.button(group.button, group.paragraph.access, group.paragraph.highlightedPermission)
        darkBackground: group.paragraph.darkBackground
        onClicked: group.paragraph.request(info.requests)
    }
    Loader {
        anchors.verticalCenter: parent.verticalCenter
        active: group.punctuation !== null
        visible: active
        sourceComponent: PermissionNarratedWord {
            modelData: group.punctuation
            time: group.paragraph.narrationTime
            ink: group.paragraph.ink
            wordFont: group.paragraph.wordFont
        }
    }
}
