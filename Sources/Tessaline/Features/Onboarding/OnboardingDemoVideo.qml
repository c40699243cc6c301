import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Onboarding

// A framed, looping demonstration clip: `width` × `width` ÷ `aspectRatio`,
// clipped to continuous corners of 22, taking no input and no focus, one
// element for accessibility labelled `accessibilityLabel`.
Item {
    id: demo

    property string resourceName
    property string accessibilityLabel
    property real aspectRatio: 16 / 9
    property real videoWidth: 400
    readonly property size frameSize: OnboardingStyle.demoVideoSize(videoWidth, aspectRatio)

    implicitWidth: frameSize.width
    implicitHeight: frameSize.height
    enabled: false
    activeFocusOnTab: false
    Accessible.role: Accessible.Animation
    Accessible.name: accessibilityLabel

    ContinuousRectangle {
        id: mask
        anchors.fill: parent
        radius: OnboardingStyle.mediaCard.videoRadius
        visible: false
    }
    OnboardingVideo {
        anchors.fill: parent
        resourceName: demo.resourceName
        loops: true
        fileExtension: "mp4"
        layer.enabled: true
        layer.effect: OpacityMask { maskSource: mask }
    }
}
