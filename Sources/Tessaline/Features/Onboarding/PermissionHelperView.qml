import QtQuick
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Onboarding

// The guide panel's content: what to do for the permission it explains, the
// step Tessaline can take itself, and an arrow towards the desktop's settings
// window when one is shown.
Item {
    id: panel

    required property PermissionSetupHelper helper
    readonly property PermissionHelperState helperState: helper.state
    readonly property color primary: Qt.rgba(0.11, 0.11, 0.12, 1)
    readonly property color secondary: Qt.rgba(0.11, 0.11, 0.12, 0.6)

    Rectangle {
        id: surface
        width: 280
        height: 320
        radius: 24
        clip: true
        color: Qt.rgba(0.965, 0.965, 0.97, 0.96)
        border.color: Qt.rgba(0, 0, 0, 0.1)
        border.width: 1

        // The panel's own close button.
        Rectangle {
            objectName: "closeButton"
            x: 14
            y: 14
            width: 14
            height: 14
            radius: 7
            color: closeArea.containsMouse ? Qt.rgba(1, 0.37, 0.34, 1) : Qt.rgba(0, 0, 0, 0.14)
            Accessible.role: Accessible.Button
            Accessible.name: panel.helperState.closeLabel
            Text {
                anchors.centerIn: parent
                visible: closeArea.containsMouse
                text: Symbols.glyph("xmark")
                font.family: Symbols.family
                font.pointSize: Fonts.points(10)
                color: Qt.rgba(0.3, 0, 0, 0.8)
            }
            MouseArea {
                id: closeArea
                anchors.fill: parent
                anchors.margins: -4
                hoverEnabled: true
                onClicked: panel.helper.windowWillClose()
            }
        }

        Column {
            anchors {
                fill: parent
                leftMargin: 22
                rightMargin: 22
                topMargin: 28
                bottomMargin: 18
            }
            spacing: 12

            Text {
                objectName: "title"
                anchors.horizontalCenter: parent.horizontalCenter
                text: panel.helperState.title
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(21)
                font.weight: Font.Medium
                color: panel.primary
            }
            Text {
                objectName: "subtitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: panel.helperState.subtitle
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(12)
                color: panel.secondary
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                height: Math.max(turnOn.visible ? turnOn.height : 0, arrowLeft.visible || arrowRight.visible ? 44 : 0)

                PermissionDragArrow {
                    id: arrowLeft
                    anchors.verticalCenter: parent.verticalCenter
                    visible: panel.helperState.showsArrow && panel.helperState.pointsLeft
                    pointsLeft: true
                    helperState: panel.helperState
                }
                Rectangle {
                    id: turnOn
                    objectName: "turnOnButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: panel.helperState.offersTurnOn
                    width: turnOnLabel.implicitWidth + 36
                    height: 36
                    radius: 18
                    color: turnOnArea.pressed ? Qt.rgba(0, 0.42, 0.9, 1) : Qt.rgba(0, 0.48, 1, 1)
                    Accessible.role: Accessible.Button
                    Accessible.name: panel.helperState.turnOnTitle
                    Text {
                        id: turnOnLabel
                        anchors.centerIn: parent
                        text: panel.helperState.turnOnTitle
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(14)
                        font.weight: Font.Medium
                        color: "white"
                    }
                    MouseArea {
                        id: turnOnArea
                        anchors.fill: parent
                        onClicked: panel.helper.turnOn()
                    }
                }
                PermissionDragArrow {
                    id: arrowRight
                    anchors.verticalCenter: parent.verticalCenter
                    visible: panel.helperState.showsArrow && !panel.helperState.pointsLeft
                    pointsLeft: false
                    helperState: panel.helperState
                }
            }
        }
    }
}
