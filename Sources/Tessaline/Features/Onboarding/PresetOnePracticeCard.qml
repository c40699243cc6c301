import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Settings
import Tessaline.Widgets
import Tessaline.Onboarding

// A practice card: white 24 % with continuous corners of 22 and a white edge.
Item {
    default property alias content: column.data
    property real padding: 26
    width: 575
    implicitHeight: column.implicitHeight + 2 * padding
    ContinuousRectangle {
        anchors.fill: parent
        radius: 22
        color: Qt.rgba(1, 1, 1, 0.24)
    }
    Rectangle {
        anchors.fill: parent
        radius: 22
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.7)
    }
    Column {
        id: column
        x: parent.padding
        y: parent.padding
        width: parent.width - 2 * parent.padding
        spacing: 16
    }
}
