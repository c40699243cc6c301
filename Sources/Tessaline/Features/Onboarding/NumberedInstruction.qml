import QtQuick
import Tessaline.Kit
import Tessaline.Onboarding

// One numbered step: the number (13 bold, blue) in a 30-point circle of
// blue 10 %, then the step's content (17 semibold by default), 14 apart.
Row {
    id: step

    property int number: 1
    default property alias content: holder.data
    readonly property var look: OnboardingStyle.instruction
    // The content's default font.
    readonly property font contentFont: Qt.font({ family: Fonts.defaultFamily, pointSize: Fonts.points(look.contentSize),
                                                  weight: Font.DemiBold })

    spacing: look.spacing

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: step.look.badge
        height: step.look.badge
        radius: width / 2
        color: step.look.badgeFill
        Text {
            objectName: "instructionNumber"
            anchors.centerIn: parent
            text: String(step.number)
            color: OnboardingStyle.blue
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(step.look.numberSize)
            font.weight: Font.Bold
        }
    }
    Item {
        id: holder
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
