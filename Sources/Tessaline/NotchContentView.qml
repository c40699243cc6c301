import QtQuick
import Tessaline.Notch

// The root view of the notch panel. It hangs the notch from the top centre
// of the panel and reports the size it draws back to the notch state.
Item {
    id: root

    required property NotchViewModel shell

    // Whether the open notch draws the quit-feedback card while it is
    // presented; the menu's "Quit" asks for a parting note only then.
    property bool showsQuitFeedback: false

    // The notch's settings shortcut was used.
    signal openSettings()

    Rectangle {
        id: notch

        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.shell.closedSize.width
        height: root.shell.closedSize.height
        color: "black"
        // A stand-in for the notch outline of the visual kit.
        radius: 10

        // The top corners stay square: the notch grows out of the screen edge.
        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: parent.radius
            color: parent.color
        }

        onWidthChanged: root.report()
        onHeightChanged: root.report()
    }

    function report() {
        root.shell.reportDrawnSize(Qt.size(notch.width, notch.height))
        root.shell.reportVisibleClosedWidth(notch.width)
    }

    Component.onCompleted: report()
}
