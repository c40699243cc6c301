import QtQuick
import Tessaline.Kit
import Tessaline.SystemHUD

// The display's one line: the level's symbol and its bar, empty while muted.
Item {
    id: hud

    required property SystemHUDMonitor monitor

    implicitHeight: 40

    Row {
        anchors { fill: parent; leftMargin: 2; rightMargin: 2 }
        spacing: 11

        Text {
            id: symbol

            objectName: "systemHUDSymbol"
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            horizontalAlignment: Text.AlignHCenter
            text: Symbols.glyph(hud.monitor.symbol)
            color: "white"
            font.family: Symbols.family
            font.pointSize: Fonts.points(17)
        }

        LevelBar {
            objectName: "systemHUDBar"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - symbol.width - parent.spacing
            height: 7
            monitor: hud.monitor
            level: hud.monitor.muted ? 0 : hud.monitor.level
        }
    }
}
