import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Templates as T
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Proactive

// The round close button of a card: a small glyph on a faint circle that
// brightens under the pointer and shrinks a little while pressed (not under
// reduce motion). While the card counts down a ring around it shows the
// time left, from the top.
T.AbstractButton {
    id: control

    property real progress: 1
    property bool showsRing: false
    property string tooltip: "Dismiss"
    property string accessibleValue: ""
    readonly property var pressSpring: NotchAnim.spring(0.24, 0.65)

    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    scale: ProactiveCardStyle.closeScale(control.pressed, ReduceMotion.enabled)
    Behavior on scale { NumberAnimation { duration: control.pressSpring.duration; easing: control.pressSpring.easing } }

    Accessible.role: Accessible.Button
    Accessible.description: control.accessibleValue
    Controls.ToolTip.visible: hovered && control.tooltip.length > 0
    Controls.ToolTip.delay: 600
    Controls.ToolTip.text: control.tooltip

    background: Rectangle {
        radius: width / 2
        color: ProactiveCardStyle.closeFill(control.hovered)
        Behavior on color { ColorAnimation { duration: 150; easing: NotchAnim.easeOut } }
    }

    contentItem: Item {
        Canvas {
            id: ring
            objectName: "countdownRing"
            anchors.fill: parent
            visible: control.showsRing
            property real shown: control.progress
            Behavior on shown {
                enabled: !ReduceMotion.enabled
                NumberAnimation { duration: 100 }
            }
            onShownChanged: requestPaint()
            onVisibleChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                if (!visible || shown <= 0)
                    return
                ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.5)
                ctx.lineWidth = 1.4
                ctx.lineCap = "round"
                ctx.beginPath()
                const r = width / 2 - 0.7
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * Math.min(1, shown), false)
                ctx.stroke()
            }
        }
        Text {
            anchors.centerIn: parent
            text: Symbols.glyph("xmark")
            color: Qt.rgba(1, 1, 1, 0.9)
            font.family: Symbols.family
            font.pointSize: Fonts.points(11)
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
    }
}
