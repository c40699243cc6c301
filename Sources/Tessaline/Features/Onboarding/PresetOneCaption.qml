import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Settings
import Tessaline.Widgets
import Tessaline.Onboarding

// Small secondary text in the light page's thin weight, `size` points.
Text {
    property real size: 12
    textFormat: Text.PlainText
    color: OnboardingStyle.secondary
    wrapMode: Text.WordWrap
    font.family: Fonts.defaultFamily
    font.pointSize: Fonts.points(size)
    font.weight: OnboardingStyle.lightPageThinWeight(size)
}
