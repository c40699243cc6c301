import QtQuick
import Tessaline.Kit
import Tessaline.Onboarding

// The narrated stages' arrangement: the thin white title (38, or 34 over
// the 27-point instruction `phrase`), the content and the navigation, 30
// apart, centred on the stage with 56 of padding left and right.
Item {
    id: stage

    property string title
    property string phrase
    property Component content
    property Component navigation
    readonly property bool instruction: phrase.length > 0

    Column {
        id: stack
        anchors.centerIn: parent
        width: Math.max(0, stage.width - 112)
        spacing: 30

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, stage.instruction ? 900 : 840)
            spacing: 8
            Text {
                objectName: "stageTitle"
                width: parent.width
                text: stage.title
                textFormat: Text.PlainText
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: Fonts.points((stage.instruction ? 34 * 0.78 : 38 * 0.72))
                font.family: Fonts.roundedFamily
                font.pointSize: Fonts.points(stage.instruction ? 34 : 38)
                font.weight: Font.Thin
            }
            Text {
                objectName: "stagePhrase"
                visible: stage.instruction
                width: parent.width
                text: stage.phrase
                textFormat: Text.PlainText
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: Fonts.points(27 * 0.78)
                font.family: Fonts.roundedFamily
                font.pointSize: Fonts.points(27)
                font.weight: Font.Thin
            }
        }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: stage.content
        }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: stage.navigation
        }
    }
}
