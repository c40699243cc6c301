import QtQuick
import Tessaline.Kit
import Tessaline.Onboarding

// A stage's full-width prominent button: `title` and, when given, the
// symbol `symbol`, 14 semibold, 48 high, on the prominent glass style with
// corners of 12.
OnboardingGlassButtonStyle {
    id: button

    property string title
    property string symbol
    readonly property var metrics: OnboardingStyle.primaryButton

    prominent: true
    cornerRadius: metrics.radius
    implicitWidth: row.implicitWidth + 2 * metrics.radius
    implicitHeight: metrics.height
    Accessible.name: title

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: button.metrics.spacing
            Text {
                text: button.title
                textFormat: Text.PlainText
                color: button.textColor
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(button.metrics.fontSize)
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "primarySymbol"
                anchors.verticalCenter: parent.verticalCenter
                visible: button.symbol.length > 0
                text: Symbols.glyph(button.symbol)
                font.family: Symbols.family
                font.pixelSize: button.metrics.fontSize + 2
                color: button.textColor
            }
        }
    }
}
