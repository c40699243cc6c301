import QtQuick
import QtQuick.Controls
import Tessaline.Kit
import Tessaline.Widgets

// The review card of one agent action held by the backend: the action and
// its account, its arguments, Cancel and the primary button; or, while the
// action's app has no usable account, that app's connection card. The model
// decides every text and what each press does.
Item {
    id: view

    required property QtObject model

    implicitWidth: 540
    implicitHeight: view.model.showsConnectionCard ? connection.implicitHeight : review.implicitHeight

    Component.onCompleted: view.model.appeared()

    AppConnectionCard {
        id: connection
        objectName: "connectionCard"
        visible: view.model.showsConnectionCard
        width: parent.width
        appID: view.model.connectionAppID
        title: view.model.connectionTitle
        subtitle: view.model.connectionSubtitle
        scope: view.model.connectionScope
        busy: view.model.busy
        errorText: view.model.errorText
        onConnectPressed: view.model.connectApp()
        onDismissPressed: view.model.cancelAction()
    }

    WidgetCard {
        id: review
        objectName: "review"
        visible: !view.model.showsConnectionCard
        width: Math.min(540, parent.width)
        anchors.horizontalCenter: parent.horizontalCenter
        iconName: view.model.iconName
        iconSymbol: view.model.iconSymbol
        title: view.model.title
        subtitle: view.model.subtitle

        Column {
            width: review.width
            spacing: 12

            Text {
                objectName: "accountLine"
                visible: text !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                text: view.model.accountLine
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(12)
                color: KitPalette.withOpacity("white", 0.5)
            }
            Text {
                objectName: "detailLine"
                visible: text !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                text: view.model.detailLine
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(13)
                color: KitPalette.withOpacity("white", 0.5)
            }
            Rectangle {
                objectName: "arguments"
                visible: view.model.argumentRows.length > 0
                width: parent.width
                height: Math.min(210, rows.implicitHeight + 24)
                radius: 14
                color: KitPalette.withOpacity("white", 0.05)
                Flickable {
                    anchors.fill: parent
                    anchors.margins: 12
                    contentHeight: rows.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    Column {
                        id: rows
                        width: parent.width
                        spacing: 10
                        Repeater {
                            model: view.model.argumentRows
                            delegate: Column {
                                required property var modelData
                                objectName: "argument_" + modelData.name
                                width: rows.width
                                spacing: 3
                                Text {
                                    objectName: "label"
                                    text: modelData.label
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(11)
                                    font.weight: Font.Medium
                                    color: KitPalette.withOpacity("white", 0.5)
                                }
                                TextEdit {
                                    objectName: "value"
                                    width: parent.width
                                    readOnly: true
                                    selectByMouse: true
                                    wrapMode: TextEdit.Wrap
                                    text: modelData.value
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(13)
                                    color: "white"
                                }
                            }
                        }
                    }
                }
            }
            BusyIndicator {
                objectName: "spinner"
                visible: view.model.busy && !view.model.finished
                running: visible
                width: 18
                height: 18
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Row {
                objectName: "buttons"
                visible: view.model.loaded && !view.model.finished
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                WidgetActionButton {
                    objectName: "cancelButton"
                    anchors.verticalCenter: parent.verticalCenter
                    title: "Cancel"
                    enabled: !view.model.executing
                    onTriggered: view.model.cancelAction()
                }
                WidgetActionButton {
                    objectName: "primaryButton"
                    anchors.verticalCenter: parent.verticalCenter
                    title: view.model.primaryTitle
                    symbol: view.model.primarySymbol
                    prominent: true
                    enabled: !view.model.busy
                    onTriggered: view.model.primary()
                }
            }
            Text {
                objectName: "endLine"
                visible: view.model.finished
                anchors.horizontalCenter: parent.horizontalCenter
                text: view.model.endLine
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(13)
                color: KitPalette.withOpacity("white", 0.5)
            }
            Text {
                objectName: "error"
                visible: text !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.model.errorText
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(12)
                color: KitPalette.withOpacity("white", 0.5)
            }
        }
    }
}
