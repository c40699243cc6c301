import QtQuick
import Tessaline.Kit

// The divider between a widget's rows.
Rectangle {
    implicitWidth: parent ? parent.width : 0
    implicitHeight: 1
    color: KitPalette.withOpacity("white", 0.09)
}
