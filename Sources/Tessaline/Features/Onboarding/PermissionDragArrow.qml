import QtQuick
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Onboarding

// The arrow beside the guide panel's step, nudging towards the settings
// window; it stands still at full strength under reduce motion.
Item {
    id: arrow

    property bool pointsLeft: false
    required property PermissionHelperState helperState
    // Seconds into the current swing.
    property real seconds: 0
    readonly property real phase: helperState.arrowPhase(seconds, ReduceMotion.enabled)

    width: 44
    implicitHeight: glyph.implicitHeight
    Accessible.ignored: true

    NumberAnimation on seconds {
        from: 0
        to: arrow.helperState.arrowSwingMilliseconds / 1000
        duration: arrow.helperState.arrowSwingMilliseconds
        loops: Animation.Infinite
        running: arrow.visible && !ReduceMotion.enabled
    }

    Text {
        id: glyph
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: arrow.helperState.arrowOffset(arrow.phase, arrow.pointsLeft)
        opacity: arrow.helperState.arrowOpacity(arrow.phase)
        text: Symbols.glyph(arrow.pointsLeft ? "arrow.left" : "arrow.right")
        font.family: Symbols.family
        font.pointSize: Fonts.points(30)
        color: Qt.rgba(0, 0.48, 1, 1)
    }
}
