import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Widgets

// The numbered steps: a marker on a rail per step, the current one filled
// azure, each row settling into place at its time; everything from its
// StepsModel.
WidgetCard {
    id: card

    required property QtObject model

    title: model.title
    subtitle: model.subtitle
    reduceMotion: model.reduceMotion

    Item {
        width: parent.width
        height: content.height

        Item {
            id: content
            width: Math.min(parent.width, card.model.contentWidth)
            height: card.model.isEmpty ? empty.height : list.height
            anchors.horizontalCenter: parent.horizontalCenter

            Text {
                id: empty
                objectName: "empty"
                visible: card.model.isEmpty
                width: parent.width
                topPadding: 8
                bottomPadding: 8
                horizontalAlignment: Text.AlignHCenter
                text: "No steps to show."
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(12.5)
                color: KitPalette.withOpacity("white", 0.45)
            }
            Column {
                id: list
                objectName: "steps"
                visible: !card.model.isEmpty
                width: parent.width

                Repeater {
                    model: card.model.steps
                    delegate: Item {
                        id: row
                        required property int index
                        required property int number
                        required property string title
                        required property string detail
                        required property bool isCurrent
                        required property bool isLast
                        required property real arrived
                        readonly property real markerSize: 22

                        objectName: "step" + index
                        width: list.width
                        height: Math.max(markerSize, texts.height + (isLast ? 0 : 14))
                        opacity: arrived
                        transform: Translate { y: (1 - row.arrived) * 6 }
                        layer.enabled: row.arrived > 0 && row.arrived < 1 && GraphicsInfo.api !== GraphicsInfo.Software
                        layer.effect: FastBlur { radius: (1 - row.arrived) * 2.5 }

                        Rectangle {
                            objectName: "rail"
                            visible: !row.isLast
                            x: (row.markerSize - 1) / 2
                            y: row.markerSize
                            width: 1
                            height: Math.max(0, row.height - row.markerSize)
                            color: KitPalette.withOpacity("white", 0.12)
                            opacity: row.arrived
                        }
                        Rectangle {
                            objectName: "marker"
                            width: row.markerSize
                            height: row.markerSize
                            radius: row.markerSize / 2
                            color: row.isCurrent ? KitPalette.azure : KitPalette.withOpacity("white", 0.09)
                            border.width: row.isCurrent ? 0 : 1
                            border.color: KitPalette.withOpacity("white", 0.16)

                            DigitText {
                                objectName: "number"
                                anchors.centerIn: parent
                                text: String(row.number)
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(11)
                                font.weight: Font.DemiBold
                                color: KitPalette.withOpacity("white", row.isCurrent ? 0.98 : 0.75)
                            }
                        }
                        Column {
                            id: texts
                            x: row.markerSize + 12
                            width: Math.max(0, row.width - x)
                            spacing: 3

                            Text {
                                objectName: "stepTitle"
                                width: parent.width
                                text: row.title
                                wrapMode: Text.Wrap
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(13)
                                font.weight: row.isCurrent ? Font.DemiBold : Font.Medium
                                color: KitPalette.withOpacity("white", row.isCurrent ? 0.98 : 0.9)
                            }
                            Text {
                                objectName: "stepDetail"
                                visible: row.detail !== ""
                                width: parent.width
                                text: row.detail
                                wrapMode: Text.Wrap
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(11.5)
                                color: KitPalette.withOpacity("white", 0.48)
                            }
                        }
                    }
                }
            }
        }
    }
}
