import QtQuick
import Tessaline.Kit
import Tessaline.Proactive

// The proactive card shown as the open notch's face: its title, its detail
// and, once there is one, its result. It tells the coordinator how much
// height it needs below the closed notch.
Item {
    id: widget

    required property ProactiveCoordinator proactive

    Column {
        id: column

        anchors { top: parent.top; left: parent.left; right: parent.right; topMargin: 12; leftMargin: 32; rightMargin: 32 }
        spacing: 6

        Text {
            width: parent.width
            text: widget.proactive.title
            color: "white"
            elide: Text.ElideRight
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(14)
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: widget.proactive.detail
            color: Qt.rgba(1, 1, 1, 0.7)
            wrapMode: Text.Wrap
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12)
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: widget.proactive.result
            color: "white"
            wrapMode: Text.Wrap
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(13)
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: widget.proactive.actionError
            color: Qt.rgba(1, 0.55, 0.5, 0.9)
            wrapMode: Text.Wrap
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12)
        }
        // A result written from a selection: put it in place, or write
        // another version.
        Row {
            visible: widget.proactive.canReplace || widget.proactive.canReroll
            spacing: 10
            topPadding: 4

            ProactiveCardButton {
                objectName: "replaceResult"
                visible: widget.proactive.canReplace
                enabled: !widget.proactive.loading
                role: "primary"
                title: "Replace"
                onClicked: widget.proactive.replaceResult()
            }
            ProactiveCardButton {
                objectName: "rerollResult"
                visible: widget.proactive.canReroll
                enabled: !widget.proactive.loading
                role: "secondary"
                title: widget.proactive.rerollTitle
                onClicked: widget.proactive.rerollResult()
            }
        }
    }

    readonly property real neededHeight: Math.ceil(column.implicitHeight + 2 * 12)
    onNeededHeightChanged: widget.proactive.contentHeight = neededHeight
    Component.onCompleted: widget.proactive.contentHeight = neededHeight
}
