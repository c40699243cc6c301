import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Settings
import Tessaline.Widgets
import Tessaline.Onboarding

// A wizard screen's title: dark ink, 36 points, demibold.
Text {
    textFormat: Text.PlainText
    color: OnboardingStyle.ink
    wrapMode: Text.WordWrap
    font.family: Fonts.defaultFamily
    font.pointSize: Fonts.points(36)
    font.weight: Font.DemiBold
}
