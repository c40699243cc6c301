import QtQuick
import Tessaline.Onboarding

// The voice model's download card: the share of the bytes received, and
// "Retry" once the download has stopped (`canRetry`).
OnboardingProgressCardView {
    property real downloadedBytes: 0
    property real totalBytes: 0
    property bool canRetry: false
    card: OnboardingProgress.voiceDownload(downloadedBytes, totalBytes, canRetry)
}
