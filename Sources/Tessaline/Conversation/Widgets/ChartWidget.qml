import QtQuick
import Tessaline.Kit
import Tessaline.Widgets

// The line chart card: the headline of a single series or the colour key
// of several, and the chart, revealed by its sweep; everything from its
// ChartModel.
WidgetCard {
    id: card

    required property QtObject model

    title: model.title
    subtitle: model.subtitle
    reduceMotion: model.reduceMotion

    Item {
        width: parent.width
        height: column.height

        Column {
            id: column
            width: Math.min(parent.width, card.model.contentWidth)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            Text {
                objectName: "empty"
                visible: !card.model.hasPoints
                width: parent.width
                topPadding: 8
                bottomPadding: 8
                horizontalAlignment: Text.AlignHCenter
                text: "No data to chart."
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(12.5)
                color: KitPalette.withOpacity("white", 0.45)
            }
            WidgetReveal {
                step: 3
                reduceMotion: card.reduceMotion
                visible: card.model.showsHeadline
                width: parent.width
                Item {
                    objectName: "headline"
                    implicitHeight: latest.height
                    DigitText {
                        id: latest
                        objectName: "latest"
                        text: card.model.headlineLatest
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(22)
                        font.weight: Font.DemiBold
                        color: KitPalette.withOpacity("white", 0.95)
                    }
                    DigitText {
                        objectName: "delta"
                        visible: text !== ""
                        anchors.left: latest.right
                        anchors.leftMargin: 8
                        anchors.baseline: latest.baseline
                        text: card.model.headlineDelta
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(12.5)
                        font.weight: Font.Medium
                        color: card.model.headlineColor
                    }
                }
            }
            WidgetReveal {
                step: 4
                reduceMotion: card.reduceMotion
                visible: card.model.hasPoints
                width: parent.width
                LinePlot {
                    objectName: "plot"
                    model: card.model
                }
            }
            WidgetReveal {
                step: 5
                reduceMotion: card.reduceMotion
                visible: card.model.showsLegend
                width: parent.width
                Flow {
                    objectName: "legend"
                    spacing: 14
                    Repeater {
                        model: card.model.legend
                        delegate: Row {
                            required property string name
                            required property string latest
                            required property string delta
                            required property color color
                            spacing: 6
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 14
                                height: 3
                                radius: 1.5
                                color: parent.color
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: parent.name
                                elide: Text.ElideRight
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(11.5)
                                color: KitPalette.withOpacity("white", 0.72)
                            }
                            DigitText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: parent.latest
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(11.5)
                                font.weight: Font.Medium
                                color: KitPalette.withOpacity("white", 0.92)
                            }
                            DigitText {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: parent.delta !== ""
                                text: parent.delta
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(10.5)
                                color: KitPalette.withOpacity("white", 0.45)
                            }
                        }
                    }
                }
            }
        }
    }
}
