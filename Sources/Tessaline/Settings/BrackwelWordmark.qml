import QtQuick
import Tessaline.Kit
import Tessaline.Settings

// The dictation feature's wordmark: its image fitted to the item, or the
// bold name where the image is missing.
Item {
    id: wordmark

    implicitWidth: image.hasImage ? image.implicitWidth : name.implicitWidth
    implicitHeight: image.hasImage ? image.implicitHeight : name.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: image.label

    BrackwelWordmarkImage {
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
        font.pointSize: Fonts.points(25)
        font.bold: true
        color: SettingsTheme.title
    }
}
