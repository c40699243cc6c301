import QtQuick
import Tessaline.Kit
import Tessaline.SystemHUD

// The volume or brightness bar for the system display's reading. For now
// the level as a filled bar, dimmed while muted.
Item {
    id: hud

    required property SystemHUDMonitor monitor

    implicitHeight: 40

    Rectangle {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        height: 6
        radius: 3
        color: Qt.rgba(1, 1, 1, 0.15)
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, hud.monitor.level))
            height: parent.height
            radius: parent.radius
            color: Qt.rgba(1, 1, 1, hud.monitor.muted ? 0.35 : 0.9)
        }
    }
}
