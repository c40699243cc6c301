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

        // The last frame, shown while the clip loads again.
        property url heldFrame

        // Keeps the last frame on screen, then loads the clip afresh; the
        // held frame goes with the first frame of the new pass.
        function startAgain() {
            if (player.mediaStatus !== MediaPlayer.EndOfMedia)
                return
            const grabbing = output.grabToImage(function(result) {
                d.heldFrame = result.url
                d.reload()
            })
            if (!grabbing)
                d.reload()
        }
        function reload() {
            if (player.mediaStatus !== MediaPlayer.EndOfMedia)
                return
            player.source = ""
            player.source = d.clip
            player.play()
        }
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
                // says. Seeking it back holds the GUI thread while its own
                // threads read the file, for seconds on a busy machine: the
                // clip starts again from a fresh load instead, once this
                // signal has returned.
                Qt.callLater(d.startAgain)
            }
        }
    }
    VideoOutput {
        id: output
        anchors.fill: parent
        visible: video.hasClip
        fillMode: VideoOutput.PreserveAspectFit
    }
    Image {
        anchors.fill: output
        visible: d.heldFrame.toString().length > 0
        source: d.heldFrame
        cache: false
    }
    Connections {
        target: output.videoSink
        enabled: d.heldFrame.toString().length > 0
        function onVideoFrameChanged() {
            if (player.playbackState === MediaPlayer.PlayingState)
                d.heldFrame = ""
        }
    }
}
