import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Templates as T
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Proactive
import Tessaline.Widgets

// A capsule button of a card footer in its role ("primary" or
// "secondary"): the title, after a symbol when there is one, centred on a
// capsule that fills the width it is given. It shrinks a little while
// pressed (not under reduce motion), darkens (primary) or lightens
// (secondary), and is drawn at half opacity when disabled.
T.AbstractButton {
    id: control

    property string role: "secondary"
    property string title: ""
    property string symbol: ""
    property real symbolSize: 12.5
    property real symbolSpacing: 7
    // The Gmail mark in place of the symbol.
    property bool gmail: false
    // The symbol alone, at 14 points (icon buttons).
    property bool iconOnly: false
    property string iconWeight: "medium"
    // The icon turns round and round.
    property bool spins: false
    property string tooltip: ""
    property string hint: ""
    property string accessibleName: title
    readonly property color labelColor: ProactiveCardButtonStyle.labelColorOf(role)

    // The symbol shown now took the place of `before`: the one goes, the
    // other comes.
    function replaceSymbol(before) {
        leaving.text = Symbols.glyph(before)
        replacing.restart()
    }
    ParallelAnimation {
        id: replacing
        readonly property real from: ProactiveCardButtonStyle.replaceScale(ReduceMotion.enabled)
        NumberAnimation { target: leaving; property: "opacity"; from: 1; to: 0; duration: ProactiveCardButtonStyle.replaceDuration; easing: NotchAnim.easeOut }
        NumberAnimation { target: leaving; property: "scale"; from: 1; to: replacing.from; duration: ProactiveCardButtonStyle.replaceDuration; easing: NotchAnim.easeOut }
        NumberAnimation { target: glyph; property: "opacity"; from: 0; to: 1; duration: ProactiveCardButtonStyle.replaceDuration; easing: NotchAnim.easeOut }
        NumberAnimation { target: glyph; property: "scale"; from: replacing.from; to: 1; duration: ProactiveCardButtonStyle.replaceDuration; easing: NotchAnim.easeOut }
    }

    implicitHeight: ProactiveCardButtonStyle.height
    implicitWidth: label.implicitWidth + 2 * ProactiveCardButtonStyle.horizontalInset
    padding: 0
    hoverEnabled: true
    opacity: enabled ? 1 : ProactiveCardButtonStyle.disabledOpacity
    scale: ProactiveCardButtonStyle.scale(control.pressed, ReduceMotion.enabled)
    Behavior on scale {
        NumberAnimation { duration: ProactiveCardButtonStyle.press.duration; easing: ProactiveCardButtonStyle.press.easing }
    }

    Accessible.role: Accessible.Button
    Accessible.name: control.accessibleName
    Accessible.description: control.hint
    Controls.ToolTip.visible: hovered && control.tooltip.length > 0
    Controls.ToolTip.delay: 600
    Controls.ToolTip.text: control.tooltip

    background: Rectangle {
        radius: height / 2
        color: ProactiveCardButtonStyle.fillOf(control.role, control.hovered)
        border.width: ProactiveCardButtonStyle.borderWidthOf(control.role)
        border.color: ProactiveCardButtonStyle.borderOf(control.role, control.hovered)
        Behavior on color { ColorAnimation { duration: ProactiveCardButtonStyle.hoverDuration; easing: NotchAnim.easeOut } }
        Behavior on border.color { ColorAnimation { duration: ProactiveCardButtonStyle.hoverDuration; easing: NotchAnim.easeOut } }

        // The change of brightness while pressed.
        Rectangle {
            readonly property real amount: ProactiveCardButtonStyle.pressedBrightnessOf(control.role, control.pressed)
            anchors.fill: parent
            radius: parent.radius
            color: amount < 0 ? "black" : "white"
            opacity: Math.abs(amount)
            Behavior on opacity {
                NumberAnimation { duration: ProactiveCardButtonStyle.press.duration; easing: ProactiveCardButtonStyle.press.easing }
            }
        }
    }

    contentItem: Item {
        Row {
            id: label
            anchors.centerIn: parent
            spacing: (control.symbol.length > 0 || control.gmail) && control.title.length > 0 ? control.symbolSpacing : 0

            WidgetIconView {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.gmail
                iconName: "gmail"
                size: 16
                Accessible.ignored: true
            }
            Item {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.symbol.length > 0 && !control.gmail
                implicitWidth: glyph.implicitWidth
                implicitHeight: glyph.implicitHeight
                Text {
                    id: glyph
                    objectName: "buttonSymbol"
                    anchors.centerIn: parent
                    text: control.symbol.length > 0 ? Symbols.glyph(control.symbol) : ""
                    color: control.labelColor
                    font.family: Symbols.family
                    font.pointSize: Fonts.points(control.symbolSize)
                    font.weight: control.iconWeight === "semibold" ? Font.DemiBold : Font.Medium
                    Accessible.ignored: true
                    RotationAnimation on rotation {
                        running: control.spins && !ReduceMotion.enabled
                        from: 0
                        to: 360
                        duration: ProactiveCardButtonStyle.spinPeriod
                        loops: Animation.Infinite
                        onRunningChanged: if (!running) glyph.rotation = 0
                    }
                }
                // The symbol it replaced, on its way out.
                Text {
                    id: leaving
                    objectName: "buttonSymbolLeaving"
                    anchors.centerIn: parent
                    opacity: 0
                    color: control.labelColor
                    font: glyph.font
                    Accessible.ignored: true
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.title.length > 0
                text: control.title
                color: control.labelColor
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(ProactiveCardButtonStyle.fontSize)
                font.weight: Font.Medium
            }
        }
    }
}
