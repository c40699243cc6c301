import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Settings
import Tessaline.Widgets
import Tessaline.Onboarding

// A practice box: white 50 %, corners of 16 and a white edge over it.
Item {
    default property alias content: holder.data
    ContinuousRectangle {
        id: boxShape
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(1, 1, 1, 0.5)
    }
    Item {
        id: holder
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask { maskSource: ContinuousRectangle { width: holder.width; height: holder.height; radius: 16 } }
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.82)
    }
}
