import QtQuick
import Tessaline.Onboarding

// The onboarding's content in the open notch while it holds the notch. The
// onboarding's own steps fill it in; for now it only takes the place.
Item {
    id: view

    required property PermissionsOnboarding onboarding

    implicitHeight: 0
}
