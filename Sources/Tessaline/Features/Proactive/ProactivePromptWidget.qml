import QtQuick
import Tessaline.Kit
import Tessaline.Proactive

// The proactive card shown as the open notch's face: its title, its detail,
// once there is one its result, the primary button while the card offers
// its action, and the countdown as a thin line. The pointer over the card
// holds its countdown. It tells the coordinator how much height it needs
// below the closed notch.
Item {
    id: widget

    required property ProactiveCoordinator proactive

    HoverHandler {
        onHoveredChanged: widget.proactive.hovered = hovered
    }

    // The live meeting card and the week-ahead card bring their own content.
    readonly property bool ownContent: proactive.cardKind === "notetakerLive" || proactive.cardKind === "weekAhead"

    Column {
        id: liveCard

        objectName: "notetakerLiveCard"
        visible: widget.proactive.cardKind === "notetakerLive"
        anchors { top: parent.top; left: parent.left; right: parent.right; topMargin: 12; leftMargin: 32; rightMargin: 32 }
        spacing: 10

        Item {
            width: parent.width
            height: 28
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: widget.proactive.title
                color: "white"
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(14)
                font.weight: Font.DemiBold
            }
            Loader {
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                active: liveCard.visible
                sourceComponent: NotetakerElapsed { proactive: widget.proactive }
            }
        }
        Loader {
            width: parent.width
            active: liveCard.visible
            sourceComponent: NotetakerLiveBody { proactive: widget.proactive }
        }
        Loader {
            width: parent.width
            active: liveCard.visible
            sourceComponent: NotetakerLiveFooter { proactive: widget.proactive }
        }
    }

    Loader {
        id: weekAhead

        anchors { top: parent.top; left: parent.left; right: parent.right; topMargin: 12; leftMargin: 32; rightMargin: 32 }
        height: item ? item.implicitHeight : 0
        active: widget.proactive.cardKind === "weekAhead"
        sourceComponent: WeekAheadBody { proactive: widget.proactive }
        onLoaded: item.forceActiveFocus()
    }

    Column {
        id: column

        visible: !widget.ownContent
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
        ProactiveCardButton {
            objectName: "proactivePrimaryAction"
            visible: widget.proactive.result.length === 0 && widget.proactive.actionTitle.length > 0
            enabled: !widget.proactive.loading
            role: "primary"
            title: widget.proactive.actionTitle
            onClicked: widget.proactive.performAction()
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

    // The time the card has left.
    Rectangle {
        anchors { left: parent.left; bottom: parent.bottom; leftMargin: 32; bottomMargin: 4 }
        visible: widget.proactive.result.length === 0 && !widget.proactive.loading && !widget.ownContent
        height: 2
        radius: 1
        width: Math.max(0, (widget.width - 64) * widget.proactive.progress)
        color: Qt.rgba(1, 1, 1, 0.35)
    }

    readonly property real neededHeight: Math.ceil((liveCard.visible ? liveCard.implicitHeight
                                                    : weekAhead.active ? weekAhead.height : column.implicitHeight) + 2 * 12)
    onNeededHeightChanged: widget.proactive.contentHeight = neededHeight
    Component.onCompleted: widget.proactive.contentHeight = neededHeight
}
