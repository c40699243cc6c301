import QtQuick
import QtQuick.Controls
import Tessaline.Kit
import Tessaline.BrackwelDictation

// The result panel's close button: a ring that empties over the last ten
// seconds before the panel closes by itself. The fraction and the seconds
// come from the controller; this only draws, at most 30 times a second and
// only while `running`.
Item {
    id: button

    required property BrackwelDictationViewModel dictation
    property bool running: false
    property real fraction: 1
    signal clicked()

    width: 22
    height: 22

    Accessible.role: Accessible.Button
    Accessible.name: "Close result"
    Accessible.description: dictation.autoCloseAccessibilityValue()

    function refresh() {
        fraction = dictation.remainingFraction()
        Accessible.description = dictation.autoCloseAccessibilityValue()
        ring.requestPaint()
    }

    Timer {
        interval: 1000 / 30
        repeat: true
        running: button.running
        triggeredOnStart: true
        onTriggered: button.refresh()
    }

    Canvas {
        id: ring
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = width / 2 - 1
            ctx.lineWidth = 1.5
            ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.16)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            if (button.fraction > 0) {
                ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.82)
                ctx.lineCap = "round"
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * button.fraction)
                ctx.stroke()
            }
        }
    }

    Text {
        anchors.centerIn: parent
        text: Symbols.glyph("xmark")
        font.family: Symbols.family
        font.pointSize: Fonts.points(8)
        font.weight: Font.Bold
        color: Qt.rgba(1, 1, 1, 0.78)
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: "Close"

    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
