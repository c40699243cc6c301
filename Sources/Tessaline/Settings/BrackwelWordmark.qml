import QtQuick
import Tessaline.Kit
import Tessaline.Settings

// The dictation feature's wordmark in `color` (the title colour unless a
// light page asks for ink): its image fitted to the item, or the bold name
// where the image is missing.
Item {
    id: wordmark

    property color color: SettingsTheme.title

    implicitWidth: image.hasImage ? image.implicitWidth : name.implicitWidth
    implicitHeight: image.hasImage ? image.implicitHeight : name.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: image.label

    BrackwelWordmarkImage {
        id: image
        anchors.fill: parent
        visible: hasImage
        color: wordmark.color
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
        color: wordmark.color
    }
}
