import QtQuick
import Tessaline.Kit
import Tessaline.Widgets

// The scoreboard: the state pill, the two sides' tiles around the
// scoreline, the note, the strip of figures and the breakdown by period,
// each entering at its time; everything from its ScoreModel.
WidgetCard {
    id: card

    required property QtObject model

    title: model.title
    subtitle: model.subtitle
    reduceMotion: model.reduceMotion

    component TeamTile: Item {
        id: tile

        property bool isHome: true
        property string name
        property string abbreviation

        width: 96
        height: 78
        opacity: card.model.tileOpacity

        ScoreTilePlate {
            anchors.fill: parent
            isHome: tile.isHome
        }
        Column {
            visible: tile.abbreviation !== ""
            x: 8
            width: parent.width - 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Text {
                objectName: tile.isHome ? "homeAbbreviation" : "awayAbbreviation"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: tile.abbreviation
                maximumLineCount: 1
                elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: Math.max(1, Math.floor(Fonts.points(18 * 0.7)))
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(18)
                font.weight: Font.Bold
                color: KitPalette.withOpacity("white", 0.96)
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: tile.name
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(9.5)
                color: KitPalette.withOpacity("white", 0.5)
            }
        }
        Text {
            objectName: tile.isHome ? "homeName" : "awayName"
            visible: tile.abbreviation === ""
            x: 8
            width: parent.width - 16
            height: parent.height
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: tile.name
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            fontSizeMode: Text.Fit
            minimumPointSize: Math.max(1, Math.floor(Fonts.points(14 * 0.75)))
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(14)
            font.weight: Font.DemiBold
            color: KitPalette.withOpacity("white", 0.96)
        }
    }

    // A side's score, shrunk to fit its share of the row (the font follows
    // `score`, not `text`, which the font's changes announce too).
    component ScoreText: DigitText {
        property string score
        property bool dimmed: false
        text: score
        horizontalAlignment: Qt.AlignHCenter
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(card.model.scoreFontPixels(score, width))
        font.weight: Font.DemiBold
        color: KitPalette.withOpacity("white", dimmed ? 0.5 : 0.96)
    }

    component DetailText: Text {
        horizontalAlignment: Text.AlignHCenter
        maximumLineCount: 1
        elide: Text.ElideRight
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(10.5)
        color: KitPalette.withOpacity("white", 0.42)
    }

    Item {
        width: parent.width
        height: column.height

        Column {
            id: column
            objectName: "scoreboard"
            width: Math.min(parent.width, card.model.columnWidth)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            Rectangle {
                objectName: "statePill"
                anchors.horizontalCenter: parent.horizontalCenter
                width: pillText.implicitWidth + 16
                height: pillText.implicitHeight + 6
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: KitPalette.withOpacity("white", 0.15)
                opacity: card.model.pillOpacity

                Text {
                    id: pillText
                    objectName: "stateText"
                    anchors.centerIn: parent
                    text: card.model.stateText
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(9.5)
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.8
                    color: KitPalette.withOpacity("white", 0.45)
                }
            }

            Row {
                objectName: "board"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12

                TeamTile {
                    objectName: "homeTile"
                    anchors.verticalCenter: parent.verticalCenter
                    isHome: true
                    name: card.model.homeName
                    abbreviation: card.model.homeAbbreviation
                }
                Item {
                    id: centre
                    objectName: "centre"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, column.width - 2 * 96 - 2 * 12)
                    height: centreColumn.height
                    opacity: card.model.centreOpacity
                    scale: card.model.centreScale

                    Column {
                        id: centreColumn
                        width: parent.width
                        spacing: 4

                        Item {
                            width: parent.width
                            height: Math.max(homeScore.height, vs.height)

                            ScoreText {
                                id: homeScore
                                objectName: "homeScore"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.max(0, (parent.width - vs.width - 18) / 2)
                                score: card.model.homeScore
                                dimmed: card.model.homeDimmed
                            }
                            Rectangle {
                                id: vs
                                objectName: "versus"
                                anchors.centerIn: parent
                                width: vsText.implicitWidth + 12
                                height: vsText.implicitHeight + 6
                                radius: 6
                                color: KitPalette.withOpacity("white", 0.07)

                                Text {
                                    id: vsText
                                    anchors.centerIn: parent
                                    text: qsTr("vs")
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(10)
                                    font.weight: Font.DemiBold
                                    color: KitPalette.withOpacity("white", 0.55)
                                }
                            }
                            ScoreText {
                                objectName: "awayScore"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: homeScore.width
                                score: card.model.awayScore
                                dimmed: card.model.awayDimmed
                            }
                        }
                        Item {
                            objectName: "details"
                            visible: card.model.hasDetails
                            width: parent.width
                            height: homeDetail.implicitHeight

                            DetailText {
                                id: homeDetail
                                objectName: "homeDetail"
                                width: Math.max(0, (parent.width - 28 - 18) / 2)
                                text: card.model.homeDetail
                            }
                            DetailText {
                                objectName: "awayDetail"
                                anchors.right: parent.right
                                width: homeDetail.width
                                text: card.model.awayDetail
                            }
                        }
                    }
                }
                TeamTile {
                    objectName: "awayTile"
                    anchors.verticalCenter: parent.verticalCenter
                    isHome: false
                    name: card.model.awayName
                    abbreviation: card.model.awayAbbreviation
                }
            }

            Text {
                objectName: "note"
                visible: card.model.note !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: card.model.note
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(12)
                font.weight: Font.Medium
                color: card.model.noteColor
                opacity: card.model.noteOpacity
            }

            Rectangle {
                objectName: "strip"
                visible: card.model.stats.count > 0
                width: parent.width
                height: cells.height + 18
                radius: 12
                color: KitPalette.withOpacity("white", 0.03)
                border.width: 1
                border.color: KitPalette.withOpacity("white", 0.1)

                Row {
                    id: cells
                    y: 9
                    width: parent.width

                    Repeater {
                        model: card.model.stats
                        delegate: Row {
                            id: stat
                            required property int index
                            required property string label
                            required property string value
                            required property color tint
                            required property real reveal
                            readonly property int count: card.model.stats.count
                            height: cell.height

                            Rectangle {
                                visible: stat.index > 0
                                anchors.verticalCenter: parent.verticalCenter
                                width: 1
                                height: 26
                                color: KitPalette.withOpacity("white", 0.09)
                            }
                            Column {
                                id: cell
                                objectName: "stat" + stat.index
                                width: (cells.width - (stat.count - 1)) / stat.count
                                spacing: 3
                                opacity: stat.reveal

                                Text {
                                    width: parent.width - 8
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    horizontalAlignment: Text.AlignHCenter
                                    text: stat.label
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPointSize: Math.max(1, Math.floor(Fonts.points(9.5 * 0.8)))
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(9.5)
                                    color: KitPalette.withOpacity("white", 0.45)
                                }
                                DigitText {
                                    width: parent.width - 8
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    horizontalAlignment: Qt.AlignHCenter
                                    text: stat.value
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(13)
                                    font.weight: Font.DemiBold
                                    color: stat.tint
                                }
                            }
                        }
                    }
                }
            }

            WidgetRule {
                objectName: "periodRule"
                visible: card.model.periods.count > 0
                width: parent.width
                opacity: card.model.ruleOpacity
            }
            Column {
                objectName: "breakdown"
                visible: card.model.periods.count > 0
                width: Math.min(260, parent.width)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 5

                Repeater {
                    model: card.model.periods
                    delegate: Row {
                        id: period
                        required property int index
                        required property string label
                        required property string home
                        required property string away
                        required property real reveal
                        objectName: "period" + index
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 8
                        opacity: period.reveal

                        DigitText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 52
                            horizontalAlignment: Qt.AlignRight
                            text: period.home
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(11.5)
                            color: KitPalette.withOpacity("white", 0.8)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(120, implicitWidth)
                            horizontalAlignment: Text.AlignHCenter
                            text: period.label
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(10)
                            color: KitPalette.withOpacity("white", 0.42)
                        }
                        DigitText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 52
                            horizontalAlignment: Qt.AlignLeft
                            text: period.away
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(11.5)
                            color: KitPalette.withOpacity("white", 0.8)
                        }
                    }
                }
            }
        }
    }
}
