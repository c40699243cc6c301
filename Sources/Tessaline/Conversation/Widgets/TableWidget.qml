import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Widgets

// The table: the header over rows parted by hairlines, in columns as wide
// as the model lays them out, scrolling sideways when they do not fit; the
// cells rise into place one after another. Everything from its TableModel.
WidgetCard {
    id: card

    required property QtObject model

    title: model.title
    subtitle: model.subtitle
    reduceMotion: model.reduceMotion

    // A cell rising 5 points into place while it sharpens and fades in.
    component FillingCell: Item {
        id: cell
        property real progress: 1
        opacity: progress
        transform: Translate { y: (1 - cell.progress) * 5 }
        layer.enabled: cell.progress > 0 && cell.progress < 1 && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: FastBlur { radius: (1 - cell.progress) * 3 }
    }

    Item {
        width: parent.width
        height: card.model.isEmpty ? empty.height : grid.height

        Text {
            id: empty
            objectName: "empty"
            visible: card.model.isEmpty
            width: parent.width
            topPadding: 8
            bottomPadding: 8
            horizontalAlignment: Text.AlignHCenter
            text: "Nothing to tabulate."
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12.5)
            color: KitPalette.withOpacity("white", 0.45)
        }

        Flickable {
            id: grid
            objectName: "grid"
            visible: !card.model.isEmpty
            width: Math.min(parent.width, card.model.viewportWidth)
            height: block.height
            anchors.horizontalCenter: parent.horizontalCenter
            contentWidth: block.width
            contentHeight: block.height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentWidth > width
            clip: true

            Item {
                id: block
                objectName: "table"
                width: card.model.tableWidth
                height: lines.height

                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: KitPalette.withOpacity("white", 0.03)
                }
                Column {
                    id: lines
                    width: parent.width

                    Row {
                        objectName: "header"
                        topPadding: 11
                        bottomPadding: 11

                        Repeater {
                            model: card.model.isEmpty ? [] : card.model.columns
                            delegate: FillingCell {
                                required property int index
                                required property string modelData
                                width: card.model.widths[index]
                                height: name.height
                                progress: card.model.progressAt(card.model.elapsed, 0, index)

                                Text {
                                    id: name
                                    objectName: "headerCell" + parent.index
                                    x: card.model.cellPadding
                                    width: parent.width - 2 * card.model.cellPadding
                                    text: parent.modelData
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(12)
                                    font.weight: Font.Medium
                                    color: KitPalette.withOpacity("white", 0.55)
                                }
                            }
                        }
                    }

                    Repeater {
                        model: card.model.isEmpty ? null : card.model.rows
                        delegate: Column {
                            id: bodyRow
                            required property int index
                            required property var cells
                            objectName: "row" + index
                            width: block.width

                            WidgetRule {
                                width: parent.width
                                opacity: card.model.progressAt(card.model.elapsed, bodyRow.index + 1, 0)
                            }
                            Row {
                                topPadding: 10
                                bottomPadding: 10

                                Repeater {
                                    model: bodyRow.cells
                                    delegate: FillingCell {
                                        id: bodyCell
                                        required property int index
                                        required property var modelData
                                        width: card.model.widths[index]
                                        height: stack.height
                                        progress: card.model.progressAt(card.model.elapsed, bodyRow.index + 1, index)

                                        Column {
                                            id: stack
                                            objectName: "cell" + bodyRow.index + "_" + bodyCell.index
                                            x: card.model.cellPadding
                                            width: parent.width - 2 * card.model.cellPadding
                                            spacing: 2

                                            Text {
                                                width: parent.width
                                                text: bodyCell.modelData.text
                                                wrapMode: Text.Wrap
                                                maximumLineCount: 3
                                                elide: Text.ElideRight
                                                font.family: Fonts.defaultFamily
                                                font.pointSize: Fonts.points(12.5)
                                                font.weight: bodyCell.index === 0 ? Font.Normal : Font.Medium
                                                color: KitPalette.withOpacity("white", bodyCell.index === 0 ? 0.62 : 0.92)
                                            }
                                            Text {
                                                visible: bodyCell.modelData.note !== ""
                                                width: parent.width
                                                text: bodyCell.modelData.note
                                                wrapMode: Text.Wrap
                                                maximumLineCount: 2
                                                elide: Text.ElideRight
                                                font.family: Fonts.defaultFamily
                                                font.pointSize: Fonts.points(11)
                                                color: KitPalette.withOpacity("white", 0.42)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: "transparent"
                    border.width: 1
                    border.color: KitPalette.withOpacity("white", 0.12)
                }
            }
        }
    }
}
