import QtQuick
import Tessaline.Kit
import Tessaline.Onboarding

// A large symbol on a tinted plate: the symbol at 21 in blue, centred in
// 52 × 52 on continuous corners of 15 (blue 9 %), edged in white 65 %.
Item {
    id: plate

    property string symbol
    readonly property var look: OnboardingStyle.iconPlate

    implicitWidth: look.size
    implicitHeight: look.size

    ContinuousRectangle {
        anchors.fill: parent
        radius: plate.look.radius
        color: plate.look.fill
    }
    Text {
        anchors.centerIn: parent
        text: Symbols.glyph(plate.symbol)
        font.family: Symbols.family
        font.pixelSize: plate.look.symbolSize
        color: OnboardingStyle.blue
    }
    OnboardingOutline {
        anchors.fill: parent
        radius: plate.look.radius
        color: plate.look.stroke
    }
}
