import QtQuick
import QtMultimedia
import Tessaline.Onboarding

// Plays one clip of the onboarding, muted (no audio output at all), fitted
// inside its area: once, holding its last frame, or looping. The clip
// (`resourceName`.`fileExtension` under OnboardingVideos) is looked up once,
// when the view is made; later changes of the three parameters are ignored,
// so showing another clip needs a new view. A missing clip leaves the area
// empty and transparent. It takes no input: clicks reach what lies beneath.
// Leaving the screen stops the player and lets the clip go.
Item {
    id: video

    property string resourceName
    property bool loops: false
    property string fileExtension: "mp4"
    // What was chosen when the view was made.
    readonly property url clip: d.clip
    readonly property bool hasClip: d.clip.toString().length > 0
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
    readonly property bool ended: d.ended

    enabled: false
    activeFocusOnTab: false

    QtObject {
        id: d
        property url clip
        property bool loops: false
        property bool ended: false
    }

    Component.onCompleted: {
        d.clip = OnboardingStyle.videoUrl(resourceName, fileExtension)
        d.loops = loops
        if (!video.hasClip)
            return
        player.source = d.clip
        player.play()
    }
    Component.onDestruction: {
        player.stop()
        player.source = ""
    }

    MediaPlayer {
        id: player
        videoOutput: output
        // A single pass pauses on its last frame rather than stopping, so
        // the frame stays on screen.
        onPositionChanged: {
            if (!d.loops && player.duration > 0 && player.position >= player.duration - 40
                    && player.playbackState === MediaPlayer.PlayingState) {
                player.pause()
                d.ended = true
            }
        }
        onMediaStatusChanged: {
            if (player.mediaStatus !== MediaPlayer.EndOfMedia)
                return
            if (!d.loops) {
                d.ended = true
            } else if (video.hasClip) {
                // Qt 6.4's FFmpeg player stops at the end whatever `loops`
                // says: start the clip again.
                player.setPosition(0)
                player.play()
            }
        }
    }
    VideoOutput {
        id: output
        anchors.fill: parent
        visible: video.hasClip
        fillMode: VideoOutput.PreserveAspectFit
    }
}
