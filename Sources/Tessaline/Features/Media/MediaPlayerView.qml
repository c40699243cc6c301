import QtQuick
import Tessaline.Kit
import Tessaline.Media

// The media player in the open notch. For now what is playing: its artwork
// and its title.
Item {
    id: player

    required property MusicManager music
    property bool scrubbing: false
    property real scrubValue: 0

    implicitHeight: 64

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        AlbumArtView {
            width: 48
            height: 48
            source: player.music.artworkUrl
            corner: 8
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: player.music.title
            color: Qt.rgba(1, 1, 1, 0.9)
            elide: Text.ElideRight
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(15)
        }
    }
}
