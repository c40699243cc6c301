import QtQuick
import Tessaline.Kit
import Tessaline.Widgets

// The pill button of the Google-style cards on the notch's glass: an
// optional symbol (11.5 semibold) and the title (13.5 medium), 7 apart, 20
// in from the sides and 9 from top and bottom; in GSurface.onBlue on the
// prominent glass of `tint` while enabled, in GSurface.textSecondary on the
// plain glass when not. A disabled button takes no click; clicks land only
// inside the capsule. The action is `clicked`.
NotchGlassButtonStyle {
    id: button

    property string title
    property string symbol
    readonly property color foreground: enabled ? GSurface.onBlue : GSurface.textSecondary

    prominent: enabled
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
        implicitWidth: label.implicitWidth + 40
        implicitHeight: label.implicitHeight + 18

        Row {
            id: label
            anchors.centerIn: parent
            spacing: 7
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.symbol !== ""
                text: visible ? Symbols.glyph(button.symbol) : ""
                font.family: Symbols.family
                font.pointSize: Fonts.points(11.5)
                font.weight: Font.DemiBold
                color: button.foreground
            }
            Text {
                objectName: "buttonTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: button.title
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(13.5)
                font.weight: Font.Medium
                color: button.foreground
            }
        }
    }
}
