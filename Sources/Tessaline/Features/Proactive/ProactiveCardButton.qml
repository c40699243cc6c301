import QtQuick
import QtQuick.Templates as T
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Proactive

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
    readonly property color labelColor: ProactiveCardButtonStyle.labelColorOf(role)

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
    Accessible.name: control.title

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
            spacing: control.symbol.length > 0 ? control.symbolSpacing : 0

            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.symbol.length > 0
                text: control.symbol.length > 0 ? Symbols.glyph(control.symbol) : ""
                color: control.labelColor
                font.family: Symbols.family
                font.pointSize: Fonts.points(control.symbolSize)
                font.weight: Font.Medium
                Accessible.ignored: true
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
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
