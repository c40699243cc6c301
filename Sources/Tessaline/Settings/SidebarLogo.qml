import QtQuick
import Tessaline.Kit
import Tessaline.Settings

// The product logo: its image fitted to the item, or the name in semibold
// where the image is missing.
Item {
    id: logo

    implicitWidth: image.hasImage ? image.implicitWidth : name.implicitWidth
    implicitHeight: image.hasImage ? image.implicitHeight : name.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: image.label

    SidebarLogoImage {
        id: image
        anchors.fill: parent
        visible: hasImage
    }
    Text {
        id: name
        objectName: "name"
        anchors.centerIn: parent
        visible: !image.hasImage
        text: image.label
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(image.fallbackFontSize)
        font.weight: Font.DemiBold
        color: SettingsTheme.title
    }
}
