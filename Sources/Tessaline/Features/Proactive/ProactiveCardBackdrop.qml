import QtQuick
import Tessaline.Proactive

// The backdrop of a proactive card: its accent's colour rising from the
// bottom of the frame. Decorative.
Item {
    id: backdrop

    // A ProactiveAccent.
    property var accent
    readonly property color tint: ProactiveCardStyle.glowColor(accent)

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(backdrop.tint.r, backdrop.tint.g, backdrop.tint.b, 0.28) }
        }
    }
}
