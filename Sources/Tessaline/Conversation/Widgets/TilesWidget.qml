import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Widgets

// A row of equal tiles scrolling sideways, each entering in turn; a tile
// with a link dims under the pointer and opens it on a click. Everything
// from its TilesModel.
WidgetCard {
    id: card

    required property QtObject model

    title: model.title
    subtitle: model.subtitle
    reduceMotion: model.reduceMotion

    Item {
        width: parent.width
        height: card.model.isEmpty ? empty.height : strip.height

        Text {
            id: empty
            objectName: "empty"
            visible: card.model.isEmpty
            width: parent.width
            topPadding: 8
            bottomPadding: 8
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Nothing to show.")
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(12.5)
            color: KitPalette.withOpacity("white", 0.45)
        }

        Flickable {
            id: strip
            objectName: "strip"
            visible: !card.model.isEmpty
            width: Math.min(parent.width, card.model.viewportWidth)
            height: row.height + 2
            contentWidth: row.width
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentWidth > width
            clip: true

            Row {
                id: row
                y: 1
                spacing: 12

                Repeater {
                    model: card.model.tiles
                    delegate: Item {
                        id: tile
                        required property int index
                        required property string title
                        required property string subtitle
                        required property string meta
                        required property string symbol
                        required property color symbolColor
                        required property bool linked
                        required property bool shown
                        readonly property bool hovering: hover.hovered
                        property real entered: shown ? 1 : 0

                        objectName: "tile" + index
                        width: 148
                        height: card.model.tileHeight
                        opacity: entered * card.model.tileOpacity(true, hovering, linked)
                        transform: Translate { y: 10 * (1 - tile.entered) }
                        layer.enabled: tile.entered > 0 && tile.entered < 1 && GraphicsInfo.api !== GraphicsInfo.Software
                        layer.effect: FastBlur { radius: 3 * Math.max(0, 1 - tile.entered) }

                        Behavior on entered {
                            enabled: !card.reduceMotion
                            NumberAnimation {
                                duration: card.model.entryCurve.duration
                                easing: card.model.entryCurve.easing
                            }
                        }

                        HoverHandler {
                            id: hover
                        }
                        TapHandler {
                            enabled: tile.linked
                            onTapped: card.model.open(tile.index)
                        }

                        GlassSurface {
                            anchors.fill: parent
                            cornerRadius: 12
                            tint: 0.07
                        }
                        Rectangle {
                            objectName: "border"
                            anchors.fill: parent
                            radius: 12
                            color: "transparent"
                            border.width: 1
                            border.color: KitPalette.withOpacity("white", card.model.borderOpacity(tile.hovering, tile.linked))
                        }
                        Column {
                            x: 12
                            y: 11
                            width: parent.width - 24
                            spacing: 3

                            Text {
                                objectName: "tileTitle"
                                width: parent.width
                                height: 32
                                verticalAlignment: Text.AlignTop
                                text: tile.title
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(13)
                                font.weight: Font.DemiBold
                                color: KitPalette.withOpacity("white", 0.94)
                            }
                            Text {
                                width: parent.width
                                height: 26
                                verticalAlignment: Text.AlignTop
                                text: tile.subtitle
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(11)
                                color: KitPalette.withOpacity("white", 0.45)
                            }
                            Item {
                                objectName: "footer"
                                visible: card.model.reserveFooter
                                width: parent.width
                                height: 14

                                Row {
                                    visible: tile.meta !== ""
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 4

                                    Text {
                                        objectName: "metaSymbol"
                                        visible: tile.symbol !== ""
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: visible ? Symbols.glyph(tile.symbol) : ""
                                        font.family: Symbols.family
                                        font.pointSize: Fonts.points(9.5)
                                        color: tile.symbolColor
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: Math.min(implicitWidth, tile.width - 24 - (tile.symbol !== "" ? 14 : 0)
                                                        - (tile.linked ? 17 : 0))
                                        text: tile.meta
                                        maximumLineCount: 1
                                        elide: Text.ElideRight
                                        font.family: Fonts.defaultFamily
                                        font.pointSize: Fonts.points(11)
                                        font.weight: Font.Medium
                                        color: KitPalette.withOpacity("white", 0.62)
                                    }
                                }
                                Text {
                                    objectName: "arrow"
                                    visible: tile.linked
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: Symbols.glyph("arrow.up.right")
                                    font.family: Symbols.family
                                    font.pointSize: Fonts.points(9)
                                    font.weight: Font.DemiBold
                                    color: KitPalette.withOpacity("white", card.model.arrowOpacity(tile.hovering))
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
