import QtQuick
import Tessaline.Kit
import Tessaline.Onboarding

// The app-connections stage's heading: three centred lines, at most 760
// wide, wrapping rather than cut; white on a dark stage, navy on a light
// one, the lower two at 65 %.
Column {
    id: heading

    property bool darkBackground: false
    readonly property var look: OnboardingStyle.appConnections
    readonly property color ink: darkBackground ? "white" : look.navy

    spacing: look.spacing
    width: parent ? Math.min(look.maximumWidth, parent.width) : look.maximumWidth

    Text {
        objectName: "connectionsTitle"
        width: parent.width
        text: qsTr("Your apps, one conversation.")
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: heading.ink
        font.family: Fonts.roundedFamily
        font.pointSize: Fonts.points(heading.look.titleSize)
        font.weight: Font.Light
    }
    Text {
        objectName: "connectionsPrompt"
        width: parent.width
        text: qsTr(heading.look.prompt)
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: OnboardingStyle.alpha(heading.ink, heading.look.faintOpacity)
        font.family: Fonts.roundedFamily
        font.pointSize: Fonts.points(heading.look.promptSize)
        font.weight: Font.Light
    }
    Text {
        objectName: "connectionsLater"
        width: parent.width
        text: qsTr("Connect an app above, or continue and set it up later.")
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: OnboardingStyle.alpha(heading.ink, heading.look.faintOpacity)
        font.family: Fonts.roundedFamily
        font.pointSize: Fonts.points(heading.look.laterSize)
        font.weight: Font.Light
    }
}
