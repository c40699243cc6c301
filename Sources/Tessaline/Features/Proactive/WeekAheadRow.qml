import QtQuick
import QtQuick.Controls
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Proactive

// One row of the week-ahead card: a meeting (title, overlap dot, day and
// time) or a mail (sender and subject). It arrives after its delay when
// shown; under the pointer it shifts right a little and lights its
// background, and it shrinks and dims while pressed.
WeekAheadArrive {
    id: row

    property string title
    property string detail
    property string trailing
    property bool overlaps: false
    property string tooltip
    readonly property bool hovered: hover.hovered
    readonly property bool pressed: tap.pressed
    signal clicked()

    height: WeekAheadStyle.rowHeight
    Accessible.role: Accessible.Button
    Accessible.name: row.detail.length > 0 ? row.title + ", " + row.detail : row.title + ", " + row.trailing
    ToolTip.visible: hover.hovered
    ToolTip.text: row.tooltip
    ToolTip.delay: 600

    component Springy: NumberAnimation {
        property var spring
        duration: spring.duration
        easing: spring.easing
    }

    Item {
        id: face
        anchors.fill: parent
        scale: WeekAheadStyle.rowScale(row.pressed, row.reduceMotion)
        opacity: WeekAheadStyle.rowOpacity(row.pressed)
        Behavior on scale { Springy { spring: WeekAheadStyle.pressSpring } }
        Behavior on opacity { Springy { spring: WeekAheadStyle.pressSpring } }

        Rectangle {
            anchors { fill: parent; leftMargin: -WeekAheadStyle.rowOverhang; rightMargin: -WeekAheadStyle.rowOverhang }
            radius: WeekAheadStyle.rowCorner
            color: "white"
            opacity: WeekAheadStyle.rowHighlight(row.hovered, row.enabled)
            Behavior on opacity { Springy { spring: WeekAheadStyle.rowHoverSpring } }
        }
        Item {
            id: label
            width: parent.width
            height: parent.height
            x: WeekAheadStyle.rowShift(row.hovered, row.reduceMotion)
            Behavior on x { Springy { spring: WeekAheadStyle.rowHoverSpring } }

            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: row.detail.length > 0 ? WeekAheadStyle.mailSpacing : WeekAheadStyle.meetingSpacing

                Text {
                    id: titleText
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - trailingText.implicitWidth - WeekAheadStyle.timeGap
                                    - (dot.visible ? dot.width + 2 * parent.spacing : parent.spacing))
                    text: row.title
                    color: Qt.rgba(1, 1, 1, 0.95)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(WeekAheadStyle.rowTextSize)
                }
                // The overlap dot, its halo swelling and fading three times.
                Item {
                    id: dot
                    objectName: "weekAheadOverlap"
                    visible: row.overlaps
                    anchors.verticalCenter: parent.verticalCenter
                    width: WeekAheadStyle.overlapDotSize
                    height: width
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Overlaps another meeting"
                    ToolTip.visible: dotHover.hovered
                    ToolTip.text: "Overlaps another meeting"
                    ToolTip.delay: 600
                    HoverHandler { id: dotHover }
                    Rectangle {
                        id: halo
                        objectName: "weekAheadHalo"
                        anchors.fill: parent
                        radius: width / 2
                        color: KitPalette.amber
                        opacity: WeekAheadStyle.haloOpacity
                    }
                    Rectangle { anchors.fill: parent; radius: width / 2; color: KitPalette.amber }
                    SequentialAnimation {
                        id: pulse
                        PauseAnimation { duration: WeekAheadStyle.haloDelay }
                        ParallelAnimation {
                            loops: WeekAheadStyle.haloRepeats
                            NumberAnimation {
                                target: halo; property: "opacity"
                                from: WeekAheadStyle.haloOpacity; to: 0
                                duration: WeekAheadStyle.haloDuration; easing: NotchAnim.easeOut
                            }
                            NumberAnimation {
                                target: halo; property: "scale"
                                from: 1; to: WeekAheadStyle.haloScale
                                duration: WeekAheadStyle.haloDuration; easing: NotchAnim.easeOut
                            }
                        }
                    }
                    Component.onCompleted: if (row.overlaps && !row.reduceMotion) pulse.start()
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.detail.length > 0
                    width: Math.max(0, parent.width - titleText.width - parent.spacing)
                    text: row.detail
                    color: Qt.rgba(1, 1, 1, 0.5)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(WeekAheadStyle.rowTextSize)
                }
            }
            // The day and time, its digits all as wide.
            DigitText {
                id: trailingText
                objectName: "weekAheadTime"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: row.trailing
                color: Qt.rgba(1, 1, 1, 0.5)
                font: Qt.font({ family: Fonts.defaultFamily, pointSize: Fonts.points(WeekAheadStyle.timeSize) })
            }
        }
    }
    HoverHandler { id: hover }
    TapHandler { id: tap; onTapped: row.clicked() }
}
