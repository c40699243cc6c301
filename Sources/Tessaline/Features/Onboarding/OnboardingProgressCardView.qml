import QtQuick
import QtQuick.Controls
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Onboarding

// The layout both progress cards share: the title over the second line,
// the figure (rolling when the number changes) or a small spinner, a 2-point
// bar, and "Retry" when offered; white on a dark stage, black 80 % on a light
// one. `card` is an OnboardingProgressCard's map.
Column {
    id: view

    property var card: ({})
    property bool darkBackground: false
    // Whether changes of the figure roll (none under reduce motion).
    property bool rolls: true
    readonly property var look: OnboardingStyle.progressCard
    readonly property color foreground: darkBackground ? look.darkForeground : look.lightForeground
    signal retry()

    spacing: look.spacing
    width: parent ? Math.min(look.maximumWidth, parent.width) : look.maximumWidth
    leftPadding: look.inset
    rightPadding: look.inset
    readonly property real innerWidth: width - leftPadding - rightPadding

    Accessible.role: Accessible.ProgressBar
    Accessible.name: card.accessibilityLabel || ""
    Accessible.description: card.accessibilityValue || ""

    // The figure's number, rolled towards the shown one.
    property real shownNumber: parseInt(card.figure || "0") || 0
    Behavior on shownNumber {
        enabled: view.rolls && !ReduceMotion.enabled
        NumberAnimation { duration: view.look.figureRoll; easing.type: Easing.OutQuad }
    }

    Column {
        width: view.innerWidth
        spacing: view.look.textSpacing
        Text {
            objectName: "cardTitle"
            width: parent.width
            text: view.card.title || ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: OnboardingStyle.alpha(view.foreground, view.look.titleOpacity)
            font.family: Fonts.roundedFamily
            font.pointSize: Fonts.points(view.look.titleSize)
        }
        Text {
            objectName: "cardDetail"
            width: parent.width
            text: view.card.detail || ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: OnboardingStyle.alpha(view.foreground, view.look.detailOpacity)
            font.family: Fonts.roundedFamily
            font.pointSize: Fonts.points(view.look.detailSize)
            font.weight: Font.Light
        }
    }
    Item {
        width: view.innerWidth
        height: view.card.spinner ? view.look.spinnerHeight : figure.implicitHeight
        Text {
            id: figure
            objectName: "cardFigure"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !view.card.spinner
            text: Math.round(view.shownNumber) + "%"
            textFormat: Text.PlainText
            color: view.foreground
            font.family: Fonts.roundedFamily
            font.pointSize: Fonts.points(view.look.figureSize)
            font.weight: Font.Thin
        }
        BusyIndicator {
            objectName: "cardSpinner"
            anchors.centerIn: parent
            visible: !!view.card.spinner
            running: visible
            width: view.look.spinnerHeight
            height: view.look.spinnerHeight
            palette.dark: view.foreground
        }
    }
    Item {
        objectName: "cardBar"
        width: view.innerWidth
        height: view.look.barHeight
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: OnboardingStyle.alpha(view.foreground, view.look.trackOpacity)
        }
        Rectangle {
            objectName: "cardBarFill"
            width: parent.width * Math.max(0, Math.min(1, view.card.fraction || 0))
            height: parent.height
            radius: height / 2
            color: OnboardingStyle.alpha(view.foreground, view.look.fillOpacity)
        }
    }
    Item {
        visible: !!view.card.retry
        width: view.innerWidth
        height: retryButton.implicitHeight + view.look.retryTop
        Text {
            id: retryButton
            objectName: "retry"
            y: view.look.retryTop
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Retry"
            color: OnboardingStyle.alpha(view.foreground, view.look.retryOpacity)
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(view.look.retrySize)
            font.weight: Font.Medium
            Accessible.role: Accessible.Button
            Accessible.name: "Retry voice model download"
            Accessible.onPressAction: view.retry()
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: view.retry() }
        }
    }
}
