import QtQuick
import Tessaline.Kit
import Tessaline.Widgets

// The bar card: the headline (summary figure, the last bar against the
// earlier average) and the plot; everything it shows comes from its
// BarsModel.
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
            spacing: 12

            Text {
                objectName: "empty"
                visible: !card.model.hasBars
                width: parent.width
                topPadding: 8
                bottomPadding: 8
                horizontalAlignment: Text.AlignHCenter
                text: "Nothing to chart."
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(12.5)
                color: KitPalette.withOpacity("white", 0.45)
            }
            Item {
                objectName: "headline"
                visible: card.model.showsHeadline
                width: parent.width
                height: Math.max(summary.visible ? summary.height : 0, change.visible ? change.height : 0)
                opacity: card.model.headlineOpacity

                Column {
                    id: summary
                    visible: card.model.hasSummary
                    spacing: 1
                    DigitText {
                        objectName: "summaryFigure"
                        text: card.model.summaryText
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(22)
                        font.weight: Font.DemiBold
                        color: KitPalette.withOpacity("white", 0.95)
                    }
                    Text {
                        objectName: "summaryCaption"
                        text: card.model.summaryCaption
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(10.5)
                        color: KitPalette.withOpacity("white", 0.42)
                    }
                }
                Column {
                    id: change
                    anchors.right: parent.right
                    visible: card.model.hasChange
                    spacing: 1
                    Row {
                        anchors.right: parent.right
                        spacing: 3
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Symbols.glyph(card.model.changeSymbol)
                            font.family: Symbols.family
                            font.pointSize: Fonts.points(10)
                            font.weight: Font.DemiBold
                            color: card.model.accentColor
                        }
                        DigitText {
                            objectName: "changeFigure"
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.model.changeText
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(13)
                            font.weight: Font.Medium
                            color: card.model.accentColor
                        }
                    }
                    Text {
                        anchors.right: parent.right
                        text: "last vs earlier average"
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(10)
                        color: KitPalette.withOpacity("white", 0.38)
                    }
                }
            }
            BarPlot {
                objectName: "plot"
                visible: card.model.hasBars
                width: parent.width
                model: card.model
            }
        }
    }
}
