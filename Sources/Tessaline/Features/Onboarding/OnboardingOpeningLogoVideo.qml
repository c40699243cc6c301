import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Onboarding

// The welcome stage's logo animation: "onboarding-logo.mp4" played once and
// held on its last frame, 420 × 130.82, multiplied onto what lies beneath
// (its white background vanishes on a light stage). No input, no focus; one
// element for accessibility, "Tessaline".
Item {
    id: logo

    readonly property var look: OnboardingStyle.logo
    // What the clip is multiplied onto: the item drawn beneath it.
    property Item backdrop: null

    implicitWidth: look.width
    implicitHeight: look.height
    enabled: false
    activeFocusOnTab: false
    Accessible.role: Accessible.Animation
    Accessible.name: look.accessibilityLabel

    OnboardingVideo {
        id: clip
        anchors.fill: parent
        resourceName: logo.look.resourceName
        fileExtension: logo.look.fileExtension
        loops: false
        visible: !logo.backdrop
    }
    ShaderEffectSource {
        id: beneath
        anchors.fill: parent
        visible: false
        sourceItem: logo.backdrop
        sourceRect: logo.backdrop ? logo.mapToItem(logo.backdrop, 0, 0, logo.width, logo.height) : Qt.rect(0, 0, 0, 0)
        live: true
    }
    ShaderEffectSource {
        id: clipLayer
        anchors.fill: parent
        visible: false
        sourceItem: clip
        live: true
    }
    Blend {
        anchors.fill: parent
        visible: !!logo.backdrop
        source: beneath
        foregroundSource: clipLayer
        mode: "multiply"
    }
}
