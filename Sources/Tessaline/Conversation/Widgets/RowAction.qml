import QtQuick
import Tessaline.Kit

// A small capsule button of a file row: the symbol (9.5 semibold) and the
// title (11.5 medium), 4 apart, in white 92 %; filled white 22 % while the
// pointer is over it, else 12 %, with a fine edge. Clicks land only inside
// the capsule; `clicked` is its action.
Item {
    id: action

    property string title
    property string symbol
    // The pointer is over the button (pressing changes nothing).
    readonly property bool isDown: hover.hovered
    signal clicked()

    implicitWidth: label.implicitWidth + 18
    implicitHeight: label.implicitHeight + 8

    Rectangle {
        objectName: "capsule"
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, action.isDown ? 0.22 : 0.12)
        border.width: 0.75
        border.color: Qt.rgba(1, 1, 1, 0.14)
    }
    Row {
        id: label
        anchors.centerIn: parent
        spacing: 4
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Symbols.glyph(action.symbol)
            font.family: Symbols.family
            font.pointSize: Fonts.points(9.5)
            font.weight: Font.DemiBold
            color: Qt.rgba(1, 1, 1, 0.92)
        }
        Text {
            objectName: "actionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: action.title
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(11.5)
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.92)
        }
    }
    HoverHandler {
        id: hover
    }
    MouseArea {
        anchors.fill: parent
        containmentMask: QtObject {
            function contains(point: point): bool {
                const r = action.height / 2
                const x = Math.max(r, Math.min(action.width - r, point.x))
                const dx = point.x - x
                const dy = point.y - r
                return point.y >= 0 && point.y <= action.height && dx * dx + dy * dy <= r * r
            }
        }
        onClicked: action.clicked()
    }
}
