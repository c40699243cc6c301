import QtQuick
import Tessaline.Onboarding

// The welcome stage's logo animation: "onboarding-logo.mp4" played once and
// held on its last frame, 420 × 130.82, multiplied onto what lies beneath
// (its white background vanishes on a light stage), and the area it is
// multiplied onto follows the logo as the stage moves. No input, no focus;
// one element for accessibility, "Tessaline".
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
    OnboardingBackdropBlend {
        id: blend
        objectName: "logoBlend"
        anchors.fill: parent
        visible: !!logo.backdrop
        source: clip
        backdrop: logo.backdrop
        mode: "multiply"
    }
}
