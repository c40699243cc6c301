import QtQuick
import Tessaline.Kit
import Tessaline.Onboarding

// The narrated presentation's capsule button: the title with "arrow.left"
// before it or any other symbol after it, 15 medium rounded, 26 of padding
// on each side, at least 138 × 52; the whole capsule takes clicks.
PresetTwoGlassButtonStyle {
    id: button

    property string title
    property string symbol

    implicitWidth: Math.max(138, label.implicitWidth + 52)
    implicitHeight: 52
    Accessible.role: Accessible.Button
    Accessible.name: title

    contentItem: Item {
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 10
            Text {
                visible: button.symbol === "arrow.left"
                anchors.verticalCenter: parent.verticalCenter
                text: Symbols.glyph(button.symbol)
                font.family: Symbols.family
                font.pointSize: Fonts.points(16)
                color: button.textColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.title
                textFormat: Text.PlainText
                font.family: Fonts.roundedFamily
                font.pointSize: Fonts.points(15)
                font.weight: Font.Medium
                color: button.textColor
            }
            Text {
                visible: button.symbol.length > 0 && button.symbol !== "arrow.left"
                anchors.verticalCenter: parent.verticalCenter
                text: Symbols.glyph(button.symbol)
                font.family: Symbols.family
                font.pointSize: Fonts.points(16)
                color: button.textColor
            }
        }
    }
}
