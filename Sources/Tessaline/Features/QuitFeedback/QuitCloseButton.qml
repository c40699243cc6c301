import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Templates as T
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.QuitFeedback

// The card's round close button: the "xmark" on a faint white circle, which
// is also its hit area; brighter while hovered, a little smaller while
// pressed (not under reduce motion).
T.AbstractButton {
    id: control

    readonly property real side: QuitFeedbackCardStyle.closeSize

    implicitWidth: side
    implicitHeight: side
    padding: 0
    hoverEnabled: true
    scale: QuitFeedbackCardStyle.closeScale(control.pressed, ReduceMotion.enabled)
    Behavior on scale {
        NumberAnimation { duration: QuitFeedbackCardStyle.closePress.duration; easing: QuitFeedbackCardStyle.closePress.easing }
    }
    containmentMask: QtObject {
        function contains(point: point): bool { return GlassStyle.circleContains(control.side, point) }
    }

    Accessible.role: Accessible.Button
    Accessible.name: QuitFeedbackCardStyle.closeLabel
    Controls.ToolTip.text: QuitFeedbackCardStyle.closeLabel
    Controls.ToolTip.visible: control.hovered
    Controls.ToolTip.delay: QuitFeedbackCardStyle.tooltipDelay

    background: Rectangle {
        radius: width / 2
        color: QuitFeedbackCardStyle.closeFill(control.hovered)
        Behavior on color { ColorAnimation { duration: QuitFeedbackCardStyle.closeHoverDuration; easing: NotchAnim.easeOut } }
    }
    contentItem: Text {
        text: Symbols.glyph(QuitFeedbackCardStyle.closeSymbol)
        color: QuitFeedbackCardStyle.closeSymbolColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: Symbols.family
        font.pointSize: Fonts.points(QuitFeedbackCardStyle.closeSymbolSize)
        font.weight: Font.DemiBold
    }
}
