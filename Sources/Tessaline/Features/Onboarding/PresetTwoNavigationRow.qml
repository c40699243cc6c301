import QtQuick
import Tessaline.Onboarding

// Back and the stage's Continue, 12 apart; Continue is disabled while
// `canContinue` is false.
Row {
    id: row

    property bool canContinue: true
    property string continueTitle: "Continue"
    property bool continueProminent: true
    signal back()
    signal proceed()

    spacing: 12

    PresetTwoButton {
        objectName: "back"
        title: "Back"
        symbol: "arrow.left"
        prominent: false
        onClicked: row.back()
    }
    PresetTwoButton {
        objectName: "continue"
        title: row.continueTitle
        symbol: "arrow.right"
        prominent: row.continueProminent
        enabled: row.canContinue
        onClicked: row.proceed()
    }
}
