import QtQuick
import QtQuick.Controls
import Tessaline.Kit
import Tessaline.Motion

// The gear that opens the settings: a faint rounded plate that brightens
// and a gear that grows a little while the pointer is over it.
Item {
    id: button

    signal activated()
    property bool hovered: hover.hovered
    readonly property int fade: ReduceMotion.enabled ? 0 : 180

    width: 28
    height: 28
    Accessible.role: Accessible.Button
    Accessible.name: "Open Tessaline settings"

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Qt.rgba(1, 1, 1, button.hovered ? 0.06 : 0.015)
        border.color: Qt.rgba(1, 1, 1, button.hovered ? 0.25 : 0.08)
        border.width: 0.7
        Behavior on color { ColorAnimation { duration: button.fade; easing.type: Easing.InOutQuad } }
        Behavior on border.color { ColorAnimation { duration: button.fade; easing.type: Easing.InOutQuad } }
    }

    Text {
        anchors.centerIn: parent
        text: Symbols.glyph("gearshape")
        font.family: Symbols.family
        font.pointSize: Fonts.points(14)
        color: Qt.rgba(1, 1, 1, button.hovered ? 0.85 : 0.3)
        scale: button.hovered ? 1.08 : 1
        Behavior on scale { NumberAnimation { duration: button.fade; easing.type: Easing.InOutQuad } }
        Behavior on color { ColorAnimation { duration: button.fade; easing.type: Easing.InOutQuad } }
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.delay: 1000
    ToolTip.text: "Tessaline Settings"
    TapHandler { gesturePolicy: TapHandler.WithinBounds; onTapped: button.activated() }

}
