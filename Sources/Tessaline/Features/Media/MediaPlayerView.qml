import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Media

// The player in the open notch: the turning disc, title and artist (with a
// small spectrum while playing), the scrubber with its times, and previous,
// play/pause and next. A tap on the disc or the titles brings the player to
// the front; a drag on the bar seeks once, on release.
Item {
    id: player

    required property MusicManager music
    property bool scrubbing: false
    property real scrubValue: 0
    readonly property real displayedTime: scrubbing ? scrubValue : music.position

    implicitHeight: 78

    DropShadow {
        anchors.fill: surface
        source: surface
        color: Qt.rgba(0, 0, 0, 0.35)
        radius: 7
        samples: 15
        verticalOffset: 3
    }

    GlassSurface {
        id: surface

        anchors.fill: parent
        cornerRadius: 39
        tint: 0.06

        Item {
            anchors { fill: parent; leftMargin: 9; rightMargin: 20; topMargin: 9; bottomMargin: 9 }

            SpinningDiscArt {
                id: disc

                objectName: "mediaDisc"
                anchors.verticalCenter: parent.verticalCenter
                size: 60
                artwork: player.music.artwork
                clock: player.music.clock
                isPlaying: player.music.isPlaying
                TapHandler { onTapped: player.music.revealSource() }
                HoverHandler { id: discHover }
                ToolTip.visible: discHover.hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("Show what's playing")
            }

            Row {
                id: controls

                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 9

                NotchGlassIconButtonStyle {
                    objectName: "mediaPrevious"
                    onClicked: player.music.previousTrack()
                    Text {
                        anchors.centerIn: parent
                        text: Symbols.glyph("backward.fill")
                        color: Qt.rgba(1, 1, 1, 0.82)
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(16)
                    }
                }
                NotchGlassIconButtonStyle {
                    objectName: "mediaPlayPause"
                    onClicked: player.music.togglePlayPause()
                    Text {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: player.music.isPlaying ? 0 : 1
                        text: Symbols.glyph(player.music.isPlaying ? "pause.fill" : "play.fill")
                        color: "white"
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(13)
                    }
                }
                NotchGlassIconButtonStyle {
                    objectName: "mediaNext"
                    onClicked: player.music.nextTrack()
                    Text {
                        anchors.centerIn: parent
                        text: Symbols.glyph("forward.fill")
                        color: Qt.rgba(1, 1, 1, 0.82)
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(16)
                    }
                }
            }

            Item {
                id: texts

                anchors { left: disc.right; leftMargin: 13; right: controls.left; rightMargin: 6 + 13; top: parent.top; bottom: parent.bottom }

                Column {
                    id: titleBlock

                    objectName: "mediaTitles"
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    spacing: 2

                    Text {
                        objectName: "mediaTitle"
                        width: parent.width
                        text: player.music.title.length > 0 ? player.music.title : qsTr("Not playing")
                        color: "white"
                        elide: Text.ElideRight
                        font.family: Fonts.defaultFamily
                        font.weight: Font.Bold
                        font.pointSize: Fonts.points(15)
                    }
                    Row {
                        spacing: 5
                        MediaSpectrum {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: player.music.isPlaying
                            width: 9
                            height: 8
                            barCount: 3
                            isPlaying: true
                            color: player.music.accent
                        }
                        Text {
                            objectName: "mediaArtist"
                            text: player.music.artist.length > 0 ? player.music.artist : qsTr("Unknown artist")
                            color: Qt.rgba(1, 1, 1, 0.68)
                            elide: Text.ElideRight
                            font.family: Fonts.defaultFamily
                            font.weight: Font.Medium
                            font.pointSize: Fonts.points(12.5)
                        }
                    }
                    TapHandler { onTapped: player.music.revealSource() }
                    HoverHandler { id: titleHover }
                    ToolTip.visible: titleHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: qsTr("Show what's playing")
                }

                Column {
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    spacing: 2

                    Item {
                        id: bar

                        objectName: "mediaScrubber"
                        width: parent.width
                        height: 9
                        readonly property real progress: MediaScrubber.progress(player.displayedTime, player.music.duration)

                        Rectangle {
                            id: track
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: MediaScrubber.barHeight(player.scrubbing)
                            radius: height / 2
                            color: Qt.rgba(1, 1, 1, 0.14)
                            border { width: 0.5; color: Qt.rgba(1, 1, 1, 0.22) }
                            Behavior on height { SpringAnimation { spring: 6; damping: 0.5 } }

                            Rectangle {
                                width: Math.max(0, bar.progress * parent.width)
                                height: parent.height
                                radius: height / 2
                                color: Qt.rgba(1, 1, 1, 0.55)
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            preventStealing: true
                            function follow(x) {
                                player.scrubbing = true
                                player.scrubValue = MediaScrubber.scrubValue(x, width, player.music.duration)
                            }
                            onPressed: mouse => follow(mouse.x)
                            onPositionChanged: mouse => follow(mouse.x)
                            onReleased: {
                                player.music.seek(player.scrubValue)
                                player.scrubbing = false
                            }
                            onCanceled: player.scrubbing = false
                        }
                    }

                    Item {
                        width: parent.width
                        height: elapsed.implicitHeight
                        Text {
                            id: elapsed
                            objectName: "mediaElapsed"
                            text: MediaScrubber.timeString(player.displayedTime)
                            color: Qt.rgba(1, 1, 1, player.scrubbing ? 0.85 : 0.45)
                            font.family: Fonts.monoFamily
                            font.weight: Font.Medium
                            font.pointSize: Fonts.points(9)
                            Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                        }
                        Text {
                            objectName: "mediaTotal"
                            anchors.right: parent.right
                            text: MediaScrubber.timeString(Math.max(player.music.duration, player.displayedTime))
                            color: elapsed.color
                            font: elapsed.font
                        }
                    }
                }
            }
        }
    }
}
