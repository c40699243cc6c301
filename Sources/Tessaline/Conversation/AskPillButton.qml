import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Templates as T
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Conversation

// The "Ask" pill at the field's right end: thin white text on the moving
// blue cloud inside a capsule with a faint rim. It slides and grows in from
// the right 20 ms after it is made (under reduce motion it only fades in);
// pressed it darkens and shrinks a little.
T.AbstractButton {
    id: pill

    required property ConversationViewState viewState
    readonly property bool reduceMotion: ReduceMotion.enabled
    readonly property bool hasAppeared: delay.elapsed

    objectName: "askButton"
    text: qsTr("Ask")
    padding: 0
    implicitWidth: label.implicitWidth + 36
    implicitHeight: 34
    hoverEnabled: true
    containmentMask: QtObject {
        function contains(point: point): bool {
            const r = pill.height / 2
            const x = Math.min(Math.max(point.x, r), pill.width - r)
            const dx = point.x - x, dy = point.y - r
            return dx * dx + dy * dy <= r * r
        }
    }
    Controls.ToolTip.visible: hovered
    Controls.ToolTip.text: qsTr("Ask Tessaline")

    EntranceDelay { id: delay; viewState: pill.viewState; delay: 0.02 }

    opacity: hasAppeared ? 1 : 0
    transform: [
        Scale {
            origin.x: pill.width
            origin.y: pill.height / 2
            xScale: pill.hasAppeared || pill.reduceMotion ? (pill.pressed ? 0.96 : 1) : 0.88
            yScale: xScale
            Behavior on xScale { NumberAnimation { duration: pill.reduceMotion ? 0 : NotchAnim.spring(0.48, 0.78).duration; easing: NotchAnim.spring(0.48, 0.78).easing } }
        },
        Translate {
            x: pill.hasAppeared || pill.reduceMotion ? 0 : 28
            y: pill.hasAppeared || pill.reduceMotion ? 0 : 4
            Behavior on x { NumberAnimation { duration: NotchAnim.spring(0.48, 0.78).duration; easing: NotchAnim.spring(0.48, 0.78).easing } }
            Behavior on y { NumberAnimation { duration: NotchAnim.spring(0.48, 0.78).duration; easing: NotchAnim.spring(0.48, 0.78).easing } }
        }
    ]
    Behavior on opacity {
        NumberAnimation {
            duration: pill.reduceMotion ? 150 : NotchAnim.spring(0.48, 0.78).duration
            easing: pill.reduceMotion ? NotchAnim.easeOut : NotchAnim.spring(0.48, 0.78).easing
        }
    }

    background: Item {
        AskCloudBackground { anchors.fill: parent }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.color: Qt.rgba(1, 1, 1, 0.24)
            border.width: 0.75
        }
        // Darker while pressed.
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "black"
            opacity: pill.pressed ? 0.08 : 0
            Behavior on opacity { enabled: !pill.reduceMotion; NumberAnimation { duration: 150; easing: NotchAnim.easeOut } }
        }
    }
    contentItem: Text {
        id: label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: pill.text
        color: "white"
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(15)
        font.weight: Font.Thin
    }
}
