import QtQuick
import Tessaline.Kit
import Tessaline.Widgets

// The progress card: the reading (amount, "of" the target, the percent),
// the track and the footer (caption, and the "over" pill once the amount is
// over the target); everything from its ProgressModel.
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
            spacing: 9

            Item {
                objectName: "reading"
                width: parent.width
                height: amount.height
                opacity: card.model.readingOpacity

                DigitText {
                    id: amount
                    objectName: "amount"
                    text: card.model.amountText
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(24)
                    font.weight: Font.DemiBold
                    color: KitPalette.withOpacity("white", 0.96)
                }
                Text {
                    objectName: "target"
                    anchors.left: amount.right
                    anchors.leftMargin: 6
                    anchors.baseline: amount.baseline
                    text: card.model.targetText
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(12.5)
                    color: KitPalette.withOpacity("white", 0.45)
                }
                DigitText {
                    objectName: "percent"
                    anchors.right: parent.right
                    anchors.baseline: amount.baseline
                    text: card.model.percentText
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(13)
                    font.weight: Font.DemiBold
                    color: card.model.barColor
                }
            }
            ProgressTrack {
                objectName: "track"
                width: parent.width
                height: 12
                model: card.model
                opacity: card.model.barOpacity
            }
            Item {
                objectName: "footer"
                width: parent.width
                height: Math.max(caption.visible ? caption.height : 0, pill.visible ? pill.height : 0)
                opacity: card.model.footerOpacity

                Text {
                    id: caption
                    objectName: "caption"
                    visible: card.model.caption !== ""
                    width: parent.width - (pill.visible ? pill.width + 8 : 0)
                    text: card.model.caption
                    wrapMode: Text.Wrap
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(11.5)
                    color: KitPalette.withOpacity("white", 0.45)
                }
                Rectangle {
                    id: pill
                    objectName: "overPill"
                    visible: card.model.over
                    anchors.right: parent.right
                    width: overText.implicitWidth + 14
                    height: overText.implicitHeight + 4
                    radius: height / 2
                    color: "transparent"
                    border.width: 1
                    border.color: KitPalette.withOpacity(card.model.barColor, 0.5)

                    Text {
                        id: overText
                        anchors.centerIn: parent
                        text: "over"
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(9.5)
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.6
                        color: card.model.barColor
                    }
                }
            }
        }
    }
}
