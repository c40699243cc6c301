import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Conversation

// The icon of the service the assistant works with, `size` square: its
// image scaled to fit, or the white placeholder, clipped to the icon's
// rounded square (square corners for the calendar and the notes). `appKey`
// is the icon's cache key ("gmail", "obsidian", "calendar", "applenotes").
Item {
    id: icon

    property string appKey
    property real size: 20
    readonly property var look: ConnectedAppIcons.look(appKey, size)

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: look.name

    Rectangle {
        id: mask
        anchors.fill: parent
        radius: icon.look.radius
        visible: false
        layer.enabled: true
    }
    Item {
        anchors.fill: parent
        layer.enabled: icon.look.radius > 0
        layer.effect: OpacityMask { maskSource: mask }
        Image {
            objectName: "appImage"
            anchors.fill: parent
            visible: icon.look.source !== ""
            source: icon.look.source
            sourceSize: Qt.size(Math.ceil(icon.size * 2), Math.ceil(icon.size * 2))
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
        }
        Text {
            objectName: "placeholder"
            anchors.centerIn: parent
            visible: icon.look.source === ""
            text: visible ? Symbols.glyph(ConnectedAppIcons.placeholderSymbol) : ""
            font.family: Symbols.family
            font.pointSize: Fonts.points(icon.size)
            color: KitPalette.withOpacity("white", 0.45)
        }
    }
}
