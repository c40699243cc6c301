import QtQuick
import Tessaline.Kit

// A widget's pill button on the notch's glass: an optional symbol and the
// title, 13 points semibold, at least 132 wide and 32 high; tinted azure and
// white when `prominent`. Disabled it is drawn at 0.35 and takes no click.
// Clicks land only inside the capsule.
NotchGlassButtonStyle {
    id: button

    property string title
    property string symbol
    property bool prominent: false
    signal triggered()

    tint: KitPalette.azure
    onClicked: button.triggered()
    containmentMask: QtObject {
        function contains(point: point): bool {
            const r = button.height / 2
            const x = Math.max(r, Math.min(button.width - r, point.x))
            const dx = point.x - x
            const dy = point.y - r
            return point.y >= 0 && point.y <= button.height && dx * dx + dy * dy <= r * r
        }
    }

    Item {
        implicitWidth: Math.max(132, label.implicitWidth + 44)
        implicitHeight: 32
        opacity: button.enabled ? 1 : 0.35

        Row {
            id: label
            anchors.centerIn: parent
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.symbol !== ""
                text: visible ? Symbols.glyph(button.symbol) : ""
                font.family: Symbols.family
                font.pointSize: Fonts.points(13)
                color: titleText.color
            }
            Text {
                id: titleText
                objectName: "buttonTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: button.title
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(13)
                font.weight: Font.DemiBold
                color: button.prominent ? "white" : KitPalette.withOpacity("white", 0.9)
            }
        }
    }
}
