import QtQuick
import Tessaline.Kit
import Tessaline.Onboarding

// One line of a feature list: a symbol tile (17 in blue on blue 7.5 %,
// 44 × 44, corners of 13), then the title (14 semibold) over the detail
// (12.5 thin, secondary), 14 apart.
Row {
    id: bullet

    property string symbol
    property string title
    property string detail
    readonly property var look: OnboardingStyle.bullet

    spacing: look.spacing

    Item {
        width: bullet.look.tile
        height: bullet.look.tile
        anchors.verticalCenter: parent.verticalCenter
        ContinuousRectangle {
            anchors.fill: parent
            radius: bullet.look.radius
            color: bullet.look.fill
        }
        Text {
            anchors.centerIn: parent
            text: Symbols.glyph(bullet.symbol)
            font.family: Symbols.family
            font.pixelSize: bullet.look.symbolSize
            color: OnboardingStyle.blue
        }
    }
    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: bullet.look.textSpacing
        Text {
            text: bullet.title
            textFormat: Text.PlainText
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(bullet.look.titleSize)
            font.weight: Font.DemiBold
            color: OnboardingStyle.ink
        }
        Text {
            text: bullet.detail
            textFormat: Text.PlainText
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(bullet.look.detailSize)
            font.weight: OnboardingStyle.lightPageThinWeight(bullet.look.detailSize)
            color: OnboardingStyle.secondary
        }
    }
}
