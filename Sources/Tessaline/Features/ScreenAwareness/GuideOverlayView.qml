import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.ScreenAwareness

// The guide's overlay over the guided display, drawn from the guide's state
// alone: while the user is to act on a target, a shade over the rest of the
// screen, an outline and a marching border around the target, and the
// one-line status pill near it (the step, what to do, how to stop); with a
// plan of two or more steps, the plan panel at the right instead: a row per
// step with its state and a progress track. It takes no input.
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
        const f = shownFrame, r = Math.min(cornerRadius, f.width / 2, f.height / 2)
        const right = f.x + f.width, bottom = f.y + f.height
        return "M0 0 H" + width + " V" + height + " H0 Z"
            + " M" + (f.x + r) + " " + f.y + " H" + (right - r) + " A" + r + " " + r + " 0 0 1 " + right + " " + (f.y + r)
            + " V" + (bottom - r) + " A" + r + " " + r + " 0 0 1 " + (right - r) + " " + bottom
            + " H" + (f.x + r) + " A" + r + " " + r + " 0 0 1 " + f.x + " " + (bottom - r)
            + " V" + (f.y + r) + " A" + r + " " + r + " 0 0 1 " + (f.x + r) + " " + f.y + " Z"
    }

    // What the target layer shows; it keeps the last target while it fades
    // out.
    property rect shownFrame
    Binding on shownFrame { when: overlay.showsTarget; value: overlay.frame; restoreMode: Binding.RestoreNone }

    // The shade around the target, its track and its marching border: they
    // come and go together, eased over 0.18 s (at once under reduce motion).
    Item {
        id: targetLayer
        anchors.fill: parent
        opacity: overlay.showsTarget ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: !ReduceMotion.enabled
            NumberAnimation { duration: ScreenAwarenessTheme.targetingFade; easing: NotchAnim.easeInOut }
        }

        // The shade: everything but the target darkened.
        Shape {
            anchors.fill: parent
            ShapePath {
                fillRule: ShapePath.OddEvenFill
                fillColor: Qt.rgba(0, 0, 0, 0.54)
                strokeWidth: -1
                PathSvg { path: overlay.shadePath }
            }
        }
        Rectangle {
            x: overlay.shownFrame.x; y: overlay.shownFrame.y
            width: overlay.shownFrame.width; height: overlay.shownFrame.height
            radius: overlay.cornerRadius
            color: "transparent"
            border.width: 2.5
            border.color: ScreenAwarenessTheme.track
        }
        MarchingRoundedBorder {
            x: overlay.shownFrame.x; y: overlay.shownFrame.y
            width: overlay.shownFrame.width; height: overlay.shownFrame.height
            cornerRadius: overlay.cornerRadius
            color: ScreenAwarenessTheme.accent
            lineWidth: 3
            dashPattern: [9, 5]
            cycleDuration: 0.65
            glows: true
        }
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
        opacity: overlay.state.showsPlan ? 0 : 1
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: ScreenAwarenessTheme.planSlide.duration; easing: ScreenAwarenessTheme.planSlide.easing }
        }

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

    // The plan panel, 22 points in from the right edge and halfway down; it
    // slides in from the right edge and out to it, fading.
    Item {
        id: planPanel
        objectName: "planPanel"
        readonly property var look: ScreenAwarenessTheme.planPanel
        readonly property point centre: overlay.state.planPanelCentre(Qt.size(overlay.width, overlay.height))
        readonly property real restingX: centre.x - width / 2
        // 0 in place, 1 beyond the right edge.
        property real away: overlay.state.showsPlan ? 0 : 1
        Behavior on away {
            NumberAnimation { duration: ScreenAwarenessTheme.planSlide.duration; easing: ScreenAwarenessTheme.planSlide.easing }
        }
        width: look.width
        height: planColumn.implicitHeight + 2 * look.paddingY
        x: restingX + away * (overlay.width - restingX)
        y: centre.y - height / 2
        opacity: 1 - away
        visible: away < 1

        ContinuousRectangle {
            id: planShape
            anchors.fill: parent
            radius: planPanel.look.radius
            color: planPanel.look.fill
            visible: false
        }
        DropShadow {
            anchors.fill: parent
            source: planShape
            color: planPanel.look.shadow
            radius: planPanel.look.shadowRadius
            samples: 2 * radius + 1
            verticalOffset: planPanel.look.shadowOffsetY
            transparentBorder: true
        }
        ContinuousRectangle {
            anchors.fill: parent
            radius: planPanel.look.radius
            color: planPanel.look.fill
        }
        Shape {
            anchors.fill: parent
            ShapePath {
                fillColor: "transparent"
                strokeColor: planPanel.look.edge
                strokeWidth: planPanel.look.edgeWidth
                PathSvg {
                    path: GlassStyle.continuousRectPath(planPanel.width, planPanel.height, planPanel.look.radius,
                                                        planPanel.look.edgeWidth / 2)
                }
            }
        }

        Column {
            id: planColumn
            x: planPanel.look.paddingX
            y: planPanel.look.paddingY
            width: planPanel.width - 2 * planPanel.look.paddingX

            Column {
                id: planRows
                width: parent.width
                spacing: planPanel.look.rowSpacing
                Repeater {
                    model: overlay.state.planRows
                    delegate: Item {
                        id: planRow
                        objectName: "planRow" + number
                        required property string title
                        required property string text
                        required property bool hasText
                        required property int rowState
                        required property int number
                        required property bool active
                        readonly property var look: ScreenAwarenessTheme.planRowLook(rowState)
                        readonly property var layout: ScreenAwarenessTheme.planRow
                        readonly property var step: ScreenAwarenessTheme.planStep

                        width: planRows.width
                        height: Math.max(layout.minimumHeight,
                                         Math.max(layout.markerSize, words.y - layout.paddingY + words.implicitHeight,
                                                  active ? layout.chevronHeight : 0) + 2 * layout.paddingY)

                        ContinuousRectangle {
                            anchors.fill: parent
                            radius: planRow.layout.radius
                            color: planRow.look.background
                            Behavior on color { ColorAnimation { duration: planRow.step.duration; easing: planRow.step.easing } }
                        }
                        Rectangle {
                            id: marker
                            x: planRow.layout.paddingX
                            y: planRow.layout.paddingY
                            width: planRow.layout.markerSize
                            height: planRow.layout.markerSize
                            radius: width / 2
                            color: planRow.look.markerFill
                            border.width: planRow.layout.ringWidth
                            border.color: planRow.look.ring
                            Behavior on color { ColorAnimation { duration: planRow.step.duration; easing: planRow.step.easing } }
                            Behavior on border.color { ColorAnimation { duration: planRow.step.duration; easing: planRow.step.easing } }
                            Text {
                                anchors.centerIn: parent
                                readonly property bool symbol: planRow.look.symbol.length > 0
                                text: symbol ? Symbols.glyph(planRow.look.symbol) : planRow.number
                                font.family: symbol ? Symbols.family : Fonts.monoFamily
                                font.pointSize: Fonts.points(planRow.look.contentSize)
                                font.weight: planRow.look.contentWeight
                                color: planRow.look.contentColor
                            }
                        }
                        Column {
                            id: words
                            x: marker.x + marker.width + planRow.layout.spacing
                            y: planRow.layout.paddingY
                               + (planRow.hasText ? planRow.layout.topWithText : planRow.layout.topWithoutText)
                            width: planRow.width - x - planRow.layout.paddingX - planRow.layout.spacing
                                   - (planRow.active ? planRow.layout.chevronWidth + planRow.layout.spacing : 0)
                            spacing: planRow.layout.columnSpacing
                            Text {
                                width: parent.width
                                text: planRow.title
                                wrapMode: Text.Wrap
                                color: planRow.look.titleColor
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(planRow.layout.titleSize)
                                font.weight: planRow.look.titleWeight
                                Behavior on color { ColorAnimation { duration: planRow.step.duration; easing: planRow.step.easing } }
                            }
                            Text {
                                visible: planRow.hasText
                                width: parent.width
                                text: planRow.text
                                wrapMode: Text.Wrap
                                maximumLineCount: planRow.layout.textLines
                                elide: Text.ElideRight
                                color: planRow.look.textColor
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(planRow.layout.textSize)
                            }
                        }
                        Text {
                            visible: planRow.active
                            x: planRow.width - planRow.layout.paddingX - width
                            y: planRow.layout.paddingY
                            width: planRow.layout.chevronWidth
                            height: planRow.layout.chevronHeight
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: Symbols.glyph(planRow.layout.chevron)
                            color: planRow.layout.chevronColor
                            font.family: Symbols.family
                            font.pointSize: Fonts.points(planRow.layout.chevronSize)
                            font.weight: planRow.layout.chevronWeight
                        }
                    }
                }
            }
            Item { width: 1; height: planPanel.look.trackGap }
            // The progress track: the share of the plan done, never
            // narrower than its shortest fill at the leading edge.
            Item {
                objectName: "progressTrack"
                width: parent.width
                height: planPanel.look.trackHeight
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: planPanel.look.track
                }
                Rectangle {
                    height: parent.height
                    radius: height / 2
                    color: planPanel.look.trackFill
                    width: overlay.state.progressFillWidth(overlay.state.planProgress, parent.width)
                    Behavior on width {
                        NumberAnimation { duration: ScreenAwarenessTheme.planStep.duration; easing: ScreenAwarenessTheme.planStep.easing }
                    }
                }
            }
        }
    }
}
