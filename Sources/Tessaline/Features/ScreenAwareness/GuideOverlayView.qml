import QtQuick
import QtQuick.Shapes
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.ScreenAwareness

// The guide's overlay over the guided display, drawn from the guide's state
// alone: while the user is to act on a target, a shade over the rest of the
// screen, an outline and a marching border around the target, and the
// one-line status pill near it (the step, what to do, how to stop). It
// takes no input.
Item {
    id: overlay

    required property GuideState state
    property real cornerRadius: 8
    property real inset: 6

    readonly property bool showsTarget: state.targeting && state.hasTarget
    readonly property rect frame: Qt.rect(state.target.x * width - inset, state.target.y * height - inset,
                                          state.target.width * width + 2 * inset, state.target.height * height + 2 * inset)

    // The whole area with the target's rounded rectangle cut out.
    readonly property string shadePath: {
        const f = frame, r = Math.min(cornerRadius, f.width / 2, f.height / 2)
        const right = f.x + f.width, bottom = f.y + f.height
        return "M0 0 H" + width + " V" + height + " H0 Z"
            + " M" + (f.x + r) + " " + f.y + " H" + (right - r) + " A" + r + " " + r + " 0 0 1 " + right + " " + (f.y + r)
            + " V" + (bottom - r) + " A" + r + " " + r + " 0 0 1 " + (right - r) + " " + bottom
            + " H" + (f.x + r) + " A" + r + " " + r + " 0 0 1 " + f.x + " " + (bottom - r)
            + " V" + (f.y + r) + " A" + r + " " + r + " 0 0 1 " + (f.x + r) + " " + f.y + " Z"
    }

    // The shade: everything but the target darkened.
    Shape {
        anchors.fill: parent
        visible: overlay.showsTarget
        opacity: visible ? 1 : 0
        Behavior on opacity { enabled: !ReduceMotion.enabled; NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
        ShapePath {
            fillRule: ShapePath.OddEvenFill
            fillColor: Qt.rgba(0, 0, 0, 0.54)
            strokeWidth: -1
            PathSvg { path: overlay.shadePath }
        }
    }

    // The track and the marching border around the target.
    Rectangle {
        visible: overlay.showsTarget
        x: overlay.frame.x; y: overlay.frame.y; width: overlay.frame.width; height: overlay.frame.height
        radius: overlay.cornerRadius
        color: "transparent"
        border.width: 2.5
        border.color: ScreenAwarenessTheme.track
    }
    MarchingRoundedBorder {
        visible: overlay.showsTarget
        x: overlay.frame.x; y: overlay.frame.y; width: overlay.frame.width; height: overlay.frame.height
        cornerRadius: overlay.cornerRadius
        color: ScreenAwarenessTheme.accent
        lineWidth: 3
        dashPattern: [9, 5]
        cycleDuration: 0.65
        glows: true
    }

    // The status pill.
    Rectangle {
        id: pill
        readonly property point centre: overlay.state.hudPosition(overlay.frame, overlay.showsTarget,
                                                               Qt.size(overlay.width, overlay.height))
        x: centre.x - width / 2
        y: centre.y - height / 2
        width: row.implicitWidth + 36
        height: row.implicitHeight + 22
        radius: height / 2
        color: Qt.rgba(0.07, 0.07, 0.08, 0.92)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 9
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Symbols.glyph(overlay.state.targeting ? "hand.point.up.left" : "eye")
                color: ScreenAwarenessTheme.accent
                font.family: Symbols.family
                font.pointSize: Fonts.points(13)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Step " + overlay.state.shownStep
                color: "white"
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(15)
                font.weight: Font.DemiBold
            }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "·"; color: Qt.rgba(1, 1, 1, 0.45); font.pointSize: Fonts.points(12) }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: overlay.state.headline
                color: Qt.rgba(1, 1, 1, 0.9)
                maximumLineCount: 1
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(14)
                font.weight: Font.Medium
            }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "·"; color: Qt.rgba(1, 1, 1, 0.45); font.pointSize: Fonts.points(12) }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "esc to stop"
                color: Qt.rgba(1, 1, 1, 0.68)
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(13)
                font.weight: Font.Medium
            }
        }
    }
}
