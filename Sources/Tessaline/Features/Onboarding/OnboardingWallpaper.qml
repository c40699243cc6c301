import QtQuick
import Tessaline.Motion
import Tessaline.Onboarding

// The full-screen presentation's backdrop: the wallpaper photograph
// cropping to fill, on pale blue (what shows without it), drifting slowly:
// from 110 % shifted left and down to 116 % shifted right and up over 34 s,
// ease-in-out, and back, without end. A new size starts the drift again from
// its start; with `animates` off, under reduce motion or at zero size it
// stands still at 100 %. It takes no input.
Item {
    id: wallpaper

    property bool animates: true
    property bool reduceMotion: ReduceMotion.enabled
    readonly property bool drifting: animates && !reduceMotion && width > 0 && height > 0
    // Seconds since the drift started, and where it stands: 0 at the start
    // transform, 1 at the end.
    property real elapsed: 0
    readonly property real drift: OnboardingStyle.wallpaperDrift(elapsed)
    readonly property var look: OnboardingStyle.wallpaper
    readonly property var shown: drifting ? OnboardingStyle.wallpaperTransformMap(width, height, drift)
                                          : ({ scale: 1, dx: 0, dy: 0 })

    enabled: false
    clip: true

    function restart() {
        driftAnimation.stop()
        elapsed = 0
        if (drifting)
            driftAnimation.start()
    }
    onDriftingChanged: restart()
    onWidthChanged: if (drifting) restart()
    onHeightChanged: if (drifting) restart()
    Component.onCompleted: restart()

    NumberAnimation {
        id: driftAnimation
        target: wallpaper; property: "elapsed"; from: 0; to: 2 * wallpaper.look.legDuration / 1000
        duration: 2 * wallpaper.look.legDuration
        loops: Animation.Infinite
    }

    Rectangle {
        anchors.fill: parent
        color: wallpaper.look.background
    }
    Image {
        objectName: "wallpaperImage"
        anchors.fill: parent
        source: OnboardingStyle.wallpaperImage()
        fillMode: Image.PreserveAspectCrop
        smooth: true
        transform: [
            Scale {
                origin.x: wallpaper.width / 2; origin.y: wallpaper.height / 2
                xScale: wallpaper.shown.scale; yScale: wallpaper.shown.scale
            },
            Translate { x: wallpaper.shown.dx; y: wallpaper.shown.dy }
        ]
    }
}
