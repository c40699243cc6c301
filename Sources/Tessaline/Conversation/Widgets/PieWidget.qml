import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Widgets

// The donut card: the ring and its legend rows, which rise into place one
// after another while the ring fills; everything from its PieModel.
WidgetCard {
    id: card

    required property QtObject model

    title: model.title
    subtitle: model.subtitle
    reduceMotion: model.reduceMotion

    Item {
        width: parent.width
        height: card.model.hasSegments ? chart.height : empty.height

        Text {
            id: empty
            objectName: "empty"
            visible: !card.model.hasSegments
            width: parent.width
            topPadding: 8
            bottomPadding: 8
            horizontalAlignment: Text.AlignHCenter
            text: "Nothing to break down."
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12.5)
            color: KitPalette.withOpacity("white", 0.45)
        }
        Row {
            id: chart
            visible: card.model.hasSegments
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16

            DonutRing {
                objectName: "ring"
                anchors.verticalCenter: parent.verticalCenter
                width: 176
                height: 176
                model: card.model
            }
            Column {
                objectName: "legend"
                anchors.verticalCenter: parent.verticalCenter
                width: card.model.legendWidth

                Repeater {
                    model: card.model.rows
                    delegate: Column {
                        id: entry
                        required property int index
                        required property string label
                        required property string value
                        required property string percent
                        required property color color
                        required property real reveal
                        width: parent.width

                        WidgetRule {
                            visible: entry.index > 0
                            width: parent.width
                            opacity: entry.reveal
                        }
                        Item {
                            width: parent.width
                            height: line.height + 14
                            opacity: entry.reveal
                            transform: Translate { y: (1 - entry.reveal) * 5 }
                            layer.enabled: entry.reveal < 1 && entry.reveal > 0 && GraphicsInfo.api !== GraphicsInfo.Software
                            layer.effect: FastBlur { radius: (1 - entry.reveal) * 3 }

                            Item {
                                id: line
                                y: 7
                                width: parent.width
                                height: Math.max(name.height, amount.height)

                                Rectangle {
                                    id: dot
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 10
                                    height: 10
                                    radius: 5
                                    color: entry.color
                                }
                                Text {
                                    id: name
                                    anchors.left: dot.right
                                    anchors.leftMargin: 9
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.max(0, amount.x - x - 6)
                                    text: entry.label
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(12.5)
                                    color: KitPalette.withOpacity("white", 0.88)
                                }
                                DigitText {
                                    id: amount
                                    anchors.right: share.visible ? share.left : parent.right
                                    anchors.rightMargin: share.visible ? 9 : 0
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: entry.value
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(12.5)
                                    font.weight: Font.Medium
                                    color: KitPalette.withOpacity("white", 0.92)
                                }
                                DigitText {
                                    id: share
                                    visible: !card.model.isPercent
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 34
                                    horizontalAlignment: Qt.AlignRight
                                    text: entry.percent
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(12)
                                    color: KitPalette.withOpacity("white", 0.45)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
