import QtQuick
import Tessaline.Motion
import Tessaline.BrackwelDictation

// The caret pill's window content: the pill, with room around it for its
// shadow. A change of text grows or shrinks the pill with a short ease-out,
// none under reduce motion.
Item {
    id: root

    property string text
    property bool isWorking: false

    CaretPillView {
        id: pill
        x: windowMargin
        y: windowMargin
        text: root.text
        working: root.isWorking
        width: implicitWidth
        height: implicitHeight

        Behavior on width {
            enabled: !pill.reduceMotion
            NumberAnimation { duration: pill.textAnimationMilliseconds; easing: NotchAnim.easeOut }
        }
        Behavior on height {
            enabled: !pill.reduceMotion
            NumberAnimation { duration: pill.textAnimationMilliseconds; easing: NotchAnim.easeOut }
        }
    }
}
