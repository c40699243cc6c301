import QtQuick
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.SystemHUD

// The display's one line: the level's symbol and its glowing bar, empty
// while muted. When the symbol changes, the old one shrinks away as the new
// one grows in (at once under reduce motion). Once the reading ends, the line
// folds away with the notch as it last was.
Item {
    id: hud

    required property SystemHUDMonitor monitor

    implicitHeight: 40

    // What the line draws: the monitor's reading while there is one, then
    // the last one.
    QtObject {
        id: shown

        property string symbol
        property real level

        function take() {
            if (!hud.monitor.hasReading)
                return
            shown.symbol = hud.monitor.symbol
            shown.level = hud.monitor.muted ? 0 : hud.monitor.level
        }
    }
    Connections {
        target: hud.monitor
        function onReadingChanged() { shown.take() }
    }
    Component.onCompleted: shown.take()

    Row {
        anchors { fill: parent; leftMargin: 2; rightMargin: 2 }
        spacing: 11

        Item {
            id: symbolBox

            objectName: "systemHUDSymbolBox"
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: symbol.implicitHeight

            // The symbol on its way out during a swap.
            Text {
                id: leaving

                objectName: "systemHUDLeavingSymbol"
                anchors.centerIn: parent
                opacity: 0
                color: "white"
                font: symbol.font
            }
            Text {
                id: symbol

                objectName: "systemHUDSymbol"
                property string name: shown.symbol

                anchors.centerIn: parent
                text: name.length > 0 ? Symbols.glyph(name) : ""
                color: "white"
                font.family: Symbols.family
                font.weight: Font.Medium
                font.pointSize: Fonts.points(17)

                // The name drawn before the latest change.
                property string shownName

                onNameChanged: {
                    if (!ReduceMotion.enabled && shownName.length > 0) {
                        leaving.text = Symbols.glyph(shownName)
                        swap.restart()
                        symbol.opacity = 0
                        symbol.scale = 0.5
                    }
                    shownName = name
                }
                Component.onCompleted: shownName = name
            }

            ParallelAnimation {
                id: swap

                onStopped: {
                    leaving.opacity = 0
                    symbol.opacity = 1
                    symbol.scale = 1
                }
                NumberAnimation { target: leaving; property: "opacity"; from: 1; to: 0; duration: 160; easing.type: Easing.OutQuad }
                NumberAnimation { target: leaving; property: "scale"; from: 1; to: 0.5; duration: 160; easing.type: Easing.InQuad }
                SequentialAnimation {
                    PauseAnimation { duration: 60 }
                    ParallelAnimation {
                        NumberAnimation { target: symbol; property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.OutQuad }
                        NumberAnimation {
                            target: symbol; property: "scale"; from: 0.5; to: 1
                            duration: NotchAnim.spring(0.3, 0.7).duration
                            easing: NotchAnim.spring(0.3, 0.7).easing
                        }
                    }
                }
            }
        }

        LevelBar {
            objectName: "systemHUDBar"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - symbolBox.width - parent.spacing
            height: 7
            level: shown.level
        }
    }
}
