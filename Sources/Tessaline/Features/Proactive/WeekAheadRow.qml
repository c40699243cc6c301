import QtQuick
import QtQuick.Controls
import Tessaline.Kit
import Tessaline.Motion

// One row of the week-ahead card: a meeting (title, overlap dot, day and
// time) or a mail (sender and subject). It rises in after its delay when
// shown, shifts right a little under the pointer and lights its background.
Item {
    id: row

    property bool shown: false
    property int delay: 0
    property string title
    property string detail
    property string trailing
    property bool overlaps: false
    property string tooltip
    readonly property bool reduceMotion: ReduceMotion.enabled
    signal clicked()

    height: 30
    opacity: shown ? 1 : 0
    transform: Translate { y: row.shown || row.reduceMotion ? 0 : 8 }
    Behavior on opacity {
        SequentialAnimation {
            PauseAnimation { duration: row.shown && !row.reduceMotion ? row.delay : 0 }
            NumberAnimation { duration: row.reduceMotion ? 150 : 300; easing.type: Easing.OutCubic }
        }
    }
    Accessible.role: Accessible.Button
    Accessible.name: row.detail.length > 0 ? row.title + ", " + row.detail : row.title + ", " + row.trailing
    ToolTip.visible: hover.hovered
    ToolTip.text: row.tooltip
    ToolTip.delay: 600

    Rectangle {
        anchors { fill: parent; leftMargin: -8; rightMargin: -8 }
        radius: 9
        color: Qt.rgba(1, 1, 1, hover.hovered ? 0.07 : 0)
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: hover.hovered && !row.reduceMotion ? 3 : 0
        Behavior on x { NumberAnimation { duration: 200 } }
        width: row.width - x
        spacing: row.detail.length > 0 ? 10 : 8

        Text {
            id: titleText
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - trailingText.implicitWidth - 24)
            text: row.title
            color: Qt.rgba(1, 1, 1, 0.95)
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(14)
        }
        Item {
            visible: row.overlaps
            anchors.verticalCenter: parent.verticalCenter
            width: 5
            height: 5
            Accessible.role: Accessible.StaticText
            Accessible.name: "Overlaps another meeting"
            Rectangle { anchors.fill: parent; radius: 2.5; color: KitPalette.amber }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: row.detail.length > 0
            width: Math.max(0, parent.width - titleText.width - 10)
            text: row.detail
            color: Qt.rgba(1, 1, 1, 0.5)
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(14)
        }
    }
    // The day and time, its digits all as wide.
    DigitText {
        id: trailingText
        objectName: "weekAheadTime"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        text: row.trailing
        color: Qt.rgba(1, 1, 1, 0.5)
        font: Qt.font({ family: Fonts.defaultFamily, pointSize: Fonts.points(12.5) })
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: row.clicked() }
}
