import QtQuick
import Tessaline.Kit
import Tessaline.Onboarding

// A captioned one-line entry: `label` (13 semibold) over a borderless field
// with `label` as its placeholder, 16 regular, 14 of side padding, 46 high,
// white 38 % on continuous corners of 10, edged in white 86 %, 7 apart.
// Every keystroke is announced by edited(); Return does nothing of its own.
Column {
    id: field

    property string label
    // The caller's text, shown in the field.
    property string text
    property color ink: OnboardingStyle.ink
    readonly property var look: OnboardingStyle.textField
    signal edited(string text)

    // Takes the keyboard into the field.
    function takeFocus() { input.forceActiveFocus() }

    spacing: look.spacing
    Accessible.role: Accessible.EditableText
    Accessible.name: label

    Text {
        text: field.label
        textFormat: Text.PlainText
        color: field.ink
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(field.look.captionSize)
        font.weight: Font.DemiBold
    }
    Item {
        width: field.width
        height: field.look.height

        ContinuousRectangle {
            anchors.fill: parent
            radius: field.look.radius
            color: field.look.fill
        }
        OnboardingOutline {
            anchors.fill: parent
            radius: field.look.radius
            color: field.look.stroke
        }
        TextInput {
            id: input
            objectName: "fieldInput"
            anchors.fill: parent
            anchors.leftMargin: field.look.padding
            anchors.rightMargin: field.look.padding
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            text: field.text
            color: field.ink
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(field.look.fieldSize)
            selectByMouse: true
            onTextEdited: field.edited(text)
        }
        Text {
            anchors.fill: input
            verticalAlignment: Text.AlignVCenter
            visible: input.text.length === 0
            text: field.label
            textFormat: Text.PlainText
            color: OnboardingStyle.alpha(field.ink, 0.4)
            font: input.font
        }
        MouseArea {
            anchors.fill: parent
            onPressed: mouse => { input.forceActiveFocus(); mouse.accepted = false }
        }
    }
}
