import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Settings
import Tessaline.Widgets
import Tessaline.Onboarding

// The line under a wizard screen's title: secondary ink, thin, 17 points.
Text {
    textFormat: Text.PlainText
    color: OnboardingStyle.secondary
    wrapMode: Text.WordWrap
    font.family: Fonts.defaultFamily
    font.pointSize: Fonts.points(17)
    font.weight: OnboardingStyle.lightPageThinWeight(17)
}
