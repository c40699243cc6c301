import QtQuick
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Widgets
import Tessaline.Onboarding

// A full-width selectable row offering one mail or calendar service: its
// icon (25 square), the title, the optional detail, and the selection mark
// ("checkmark.circle.fill" 24 when selected, "circle" 19), at least 58 high
// with 20 of padding; styled as the presentation's prominent glass capsule.
PresetTwoGlassButtonStyle {
    id: pill

    property string title
    property string detail
    // A widget icon's case name, or "application" with `applicationIcon`
    // (the installed application's image, empty when there is none) and
    // `symbolName` as the fallback, or "symbol" with `symbolName`.
    property string iconName
    property string symbolName
    property string applicationIcon

    prominent: true
    implicitHeight: 58
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: selected

    contentItem: Item {
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 13
            Item {
                width: 25
                height: 25
                anchors.verticalCenter: parent.verticalCenter
                WidgetIconView {
                    anchors.centerIn: parent
                    visible: pill.iconName !== "application" && pill.iconName !== "symbol"
                    iconName: pill.iconName
                    size: 25
                }
                Image {
                    anchors.fill: parent
                    visible: pill.iconName === "application" && pill.applicationIcon.length > 0
                    source: pill.applicationIcon
                    fillMode: Image.PreserveAspectFit
                    sourceSize: Qt.size(50, 50)
                }
                Text {
                    anchors.centerIn: parent
                    visible: pill.iconName === "symbol" || (pill.iconName === "application" && pill.applicationIcon.length === 0)
                    text: Symbols.glyph(pill.symbolName)
                    font.family: Symbols.family
                    font.pointSize: Fonts.points(22)
                    color: pill.textColor
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: pill.title
                textFormat: Text.PlainText
                color: pill.textColor
                font.family: Fonts.roundedFamily
                font.pointSize: Fonts.points(15)
                font.weight: Font.Medium
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 13
            Text {
                objectName: "pillDetail"
                visible: pill.detail.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: pill.detail
                textFormat: Text.PlainText
                color: pill.textColor
                font.family: Fonts.roundedFamily
                font.pointSize: Fonts.points(12)
                font.weight: Font.Thin
            }
            Item {
                width: 30
                height: 30
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    anchors.centerIn: parent
                    text: Symbols.glyph(pill.selected ? "checkmark.circle.fill" : "circle")
                    font.family: Symbols.family
                    font.pointSize: Fonts.points(pill.selected ? 24 : 19)
                    color: pill.textColor
                }
            }
        }
    }
}
