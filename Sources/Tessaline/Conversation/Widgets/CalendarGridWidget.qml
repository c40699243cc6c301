import QtQuick
import Tessaline.Kit
import Tessaline.Widgets

// The month grid card: the weekday header and the day cells, the key (the
// legend, and "less"…"more" swatches when the marks are graded) and the
// note chips; everything from its CalendarGridModel.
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
            width: parent.width
            spacing: 10

            Text {
                objectName: "empty"
                visible: !card.model.hasMonth
                width: parent.width
                topPadding: 8
                bottomPadding: 8
                horizontalAlignment: Text.AlignHCenter
                text: "That month doesn't exist."
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(12.5)
                color: KitPalette.withOpacity("white", 0.45)
            }
            MonthGrid {
                objectName: "grid"
                visible: card.model.hasMonth
                anchors.horizontalCenter: parent.horizontalCenter
                model: card.model
            }
            Item {
                objectName: "key"
                visible: card.model.hasMonth && card.model.showsKey
                width: parent.width
                height: Math.max(legend.height, swatches.height)
                opacity: card.model.keyOpacity

                Text {
                    id: legend
                    objectName: "legend"
                    visible: card.model.legendText !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - (swatches.visible ? swatches.width + 8 : 0))
                    text: card.model.legendText
                    elide: Text.ElideRight
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(11)
                    color: KitPalette.withOpacity("white", 0.45)
                }
                Row {
                    id: swatches
                    objectName: "swatches"
                    visible: card.model.isGraded
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "less"
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(9.5)
                        color: KitPalette.withOpacity("white", 0.35)
                    }
                    Repeater {
                        model: [0.35, 0.55, 0.75, 1.0]
                        delegate: Rectangle {
                            required property real modelData
                            anchors.verticalCenter: parent.verticalCenter
                            width: 10
                            height: 10
                            radius: 3
                            color: KitPalette.withOpacity(card.model.accentColor, modelData)
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "more"
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(9.5)
                        color: KitPalette.withOpacity("white", 0.35)
                    }
                }
            }
            ChipRare {
                objectName: "chips"
                visible: card.model.hasMonth && card.model.chips.count > 0
                width: parent.width
                spacing: 6
                lineSpacing: 5
                opacity: card.model.keyOpacity

                Repeater {
                    model: card.model.chips
                    delegate: Rectangle {
                        required property string day
                        required property string label
                        implicitWidth: chip.implicitWidth + 16
                        implicitHeight: chip.implicitHeight + 8
                        radius: height / 2
                        color: KitPalette.withOpacity("white", 0.06)

                        Row {
                            id: chip
                            anchors.centerIn: parent
                            spacing: 5
                            DigitText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: parent.parent.day
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(10.5)
                                font.weight: Font.DemiBold
                                color: card.model.accentColor
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: parent.parent.label
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(11)
                                color: KitPalette.withOpacity("white", 0.62)
                            }
                        }
                    }
                }
            }
        }
    }
}
