import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit

// The artwork of what is playing, clipped to a rounded rectangle of radius
// `corner`; without artwork (or with data that is no image) that rectangle
// in white at 12 % with a white note over it.
Item {
    id: view

    // The artwork as a data URL (MusicManager.artworkUrl); empty for none.
    property url source
    property real corner: 4

    Rectangle {
        id: placeholder

        anchors.fill: parent
        visible: artwork.status !== Image.Ready
        radius: view.corner
        color: Qt.rgba(1, 1, 1, 0.12)

        Text {
            anchors.centerIn: parent
            text: Symbols.glyph("music.note")
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: Symbols.family
            font.pointSize: Fonts.points(Math.max(1, Math.round(view.height * 0.6)))
        }
    }

    Image {
        id: artwork

        anchors.fill: parent
        source: view.source
        fillMode: Image.PreserveAspectCrop
        visible: status === Image.Ready
        layer.enabled: visible
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: artwork.width; height: artwork.height; radius: view.corner }
        }
    }
}
