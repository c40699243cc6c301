import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Widgets

// The weather card: the place, the chosen day's figures, condition and
// symbol over its animated sky, and a tab per day; choosing a tab swaps
// them with short animations. Everything from its WeatherModel.
Item {
    id: card

    required property QtObject model
    readonly property bool reduceMotion: model.reduceMotion
    // The entrance has run: the card stands whole.
    property bool arrived: model.arrived || model.reduceMotion
    property real entrance: arrived ? 1 : 0

    objectName: "weatherCard"
    implicitWidth: 440
    implicitHeight: column.height
    opacity: entrance
    scale: 0.97 + 0.03 * entrance
    layer.enabled: entrance < 1 && GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: FastBlur { radius: 6 * (1 - card.entrance) }

    Accessible.role: Accessible.Grouping
    Accessible.name: model.accessibleName

    Behavior on entrance {
        enabled: !card.reduceMotion
        NumberAnimation { duration: WeatherStyle.arrive.duration; easing: WeatherStyle.arrive.easing }
    }
    Component.onCompleted: arrived = true

    component MutedText: Text {
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(12)
        color: WeatherStyle.muted
    }

    // Content fading out upwards (or in from below) through a light blur:
    // at `amount` 1 it is gone, blurred by 2, scaled by `endScale` and moved
    // down by `rise`.
    component Resolving: Item {
        id: resolving
        property real amount: 0
        property real endScale: 1
        property real rise: 0
        opacity: 1 - amount
        scale: 1 - amount * (1 - endScale)
        transform: Translate { y: resolving.amount * resolving.rise }
        layer.enabled: amount > 0 && amount < 1 && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: FastBlur { radius: 2 * resolving.amount }
    }

    // One line whose changes leave upwards while the new text rises `rise`
    // points into place.
    component SwappingText: Item {
        id: swapping
        property string text
        property real rise: 0
        property real pixels: 12
        property color color: "white"
        property string shownText
        property string leavingText
        property real progress: 1

        implicitHeight: current.implicitHeight
        Component.onCompleted: shownText = text
        onTextChanged: {
            if (card.reduceMotion) {
                shownText = text
                progress = 1
                return
            }
            leavingText = shownText
            shownText = text
            swap.restart()
        }
        NumberAnimation {
            id: swap
            target: swapping
            property: "progress"
            from: 0
            to: 1
            duration: WeatherStyle.textSwap.duration
            easing: WeatherStyle.textSwap.easing
        }
        Resolving {
            visible: swapping.progress < 1
            width: parent.width
            height: parent.height
            amount: swapping.progress
            rise: -swapping.rise
            Text {
                width: parent.width
                text: swapping.leavingText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(swapping.pixels)
                color: swapping.color
            }
        }
        Resolving {
            width: parent.width
            height: parent.height
            amount: 1 - swapping.progress
            rise: swapping.rise
            Text {
                id: current
                objectName: swapping.objectName + "Text"
                width: parent.width
                text: swapping.shownText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(swapping.pixels)
                color: swapping.color
            }
        }
    }

    // A figure that rolls to its new value: the old one slides up and out
    // while the new one slides up into place.
    component RollingFigure: Item {
        id: rolling
        property string text
        property real pixels: 12
        property int weight: Font.Normal
        property color color: "white"
        property string shownText
        property string leavingText
        property real progress: 1

        implicitWidth: current.implicitWidth
        implicitHeight: current.implicitHeight
        baselineOffset: current.baselineOffset
        Component.onCompleted: shownText = text
        onTextChanged: {
            if (card.reduceMotion) {
                shownText = text
                progress = 1
                return
            }
            leavingText = shownText
            shownText = text
            roll.restart()
        }
        NumberAnimation {
            id: roll
            target: rolling
            property: "progress"
            from: 0
            to: 1
            duration: WeatherStyle.digits.duration
            easing: WeatherStyle.digits.easing
        }
        DigitText {
            visible: rolling.progress < 1
            anchors.right: parent.right
            y: -rolling.progress * rolling.height * 0.5
            opacity: Math.max(0, 1 - rolling.progress)
            text: rolling.leavingText
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(rolling.pixels)
            font.weight: rolling.weight
            color: rolling.color
        }
        DigitText {
            id: current
            objectName: rolling.objectName + "Text"
            y: (1 - rolling.progress) * rolling.height * 0.5
            opacity: Math.min(1, rolling.progress)
            text: rolling.shownText
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(rolling.pixels)
            font.weight: rolling.weight
            color: rolling.color
        }
    }

    // The sky: the chosen day's kind, cross-fading into the next one.
    Item {
        id: skies
        anchors.fill: parent
        Accessible.ignored: true

        property string kind: card.model.sky
        property bool frontIsFirst: true
        onKindChanged: {
            (frontIsFirst ? secondSky : firstSky).sky = kind
            frontIsFirst = !frontIsFirst
        }

        WeatherSkyView {
            id: firstSky
            objectName: skies.frontIsFirst ? "sky" : "leavingSky"
            anchors.fill: parent
            cornerRadius: 26
            paused: card.reduceMotion
            Component.onCompleted: sky = card.model.sky
            opacity: skies.frontIsFirst ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                enabled: !card.reduceMotion
                NumberAnimation { duration: WeatherStyle.skyFade.duration; easing: WeatherStyle.skyFade.easing }
            }
        }
        WeatherSkyView {
            id: secondSky
            objectName: skies.frontIsFirst ? "leavingSky" : "sky"
            anchors.fill: parent
            cornerRadius: 26
            paused: card.reduceMotion
            opacity: skies.frontIsFirst ? 0 : 1
            visible: opacity > 0
            Behavior on opacity {
                enabled: !card.reduceMotion
                NumberAnimation { duration: WeatherStyle.skyFade.duration; easing: WeatherStyle.skyFade.easing }
            }
        }
    }

    Column {
        id: column
        width: parent.width

        Item {
            id: reading
            objectName: "reading"
            width: parent.width
            height: readingColumn.height + 22
            Accessible.role: Accessible.StaticText
            Accessible.name: card.model.place + ", " + card.model.dayTitle + ", " + card.model.temperatureText
                             + "°, " + card.model.condition + ", H:" + card.model.highText + "°  L:"
                             + card.model.lowText + "°"

            Column {
                id: readingColumn
                x: 24
                y: 22
                width: parent.width - 48

                Text {
                    objectName: "place"
                    width: parent.width
                    text: card.model.place
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(16)
                    font.weight: Font.Medium
                    color: "white"
                }
                SwappingText {
                    objectName: "dayTitle"
                    width: parent.width
                    height: 16
                    text: card.model.dayTitle
                    rise: 0
                    pixels: 12
                    color: WeatherStyle.muted
                }
                Item { width: 1; height: 6 }
                Row {
                    objectName: "hero"
                    spacing: 12

                    Item {
                        width: figure.width
                        height: 70
                        anchors.verticalCenter: parent.verticalCenter

                        Row {
                            id: figure
                            anchors.verticalCenter: parent.verticalCenter

                            RollingFigure {
                                id: temperature
                                objectName: "temperature"
                                text: card.model.temperatureText
                                pixels: 60
                                weight: Font.Medium
                            }
                            Text {
                                anchors.baseline: temperature.baseline
                                text: "°"
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(60)
                                font.weight: Font.Medium
                                color: "white"
                            }
                        }
                    }
                    Item {
                        id: symbolStack
                        width: 64
                        height: 64
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: true

                        property string kind: card.model.symbol
                        property bool frontIsFirst: true
                        property real progress: 1
                        onKindChanged: {
                            (frontIsFirst ? secondIcon : firstIcon).symbol = kind
                            frontIsFirst = !frontIsFirst
                            symbolSwap.restart()
                        }
                        NumberAnimation {
                            id: symbolSwap
                            target: symbolStack
                            property: "progress"
                            from: 0
                            to: 1
                            duration: WeatherStyle.symbolSwap.duration
                            easing: WeatherStyle.symbolSwap.easing
                        }

                        Resolving {
                            anchors.fill: parent
                            endScale: 0.25
                            visible: amount < 1
                            amount: symbolStack.frontIsFirst ? 1 - symbolStack.progress : symbolStack.progress
                            WeatherIcon {
                                id: firstIcon
                                objectName: symbolStack.frontIsFirst ? "icon" : "leavingIcon"
                                anchors.fill: parent
                                paused: card.reduceMotion
                                Component.onCompleted: symbol = card.model.symbol
                            }
                        }
                        Resolving {
                            anchors.fill: parent
                            endScale: 0.25
                            visible: amount < 1
                            amount: symbolStack.frontIsFirst ? symbolStack.progress : 1 - symbolStack.progress
                            WeatherIcon {
                                id: secondIcon
                                objectName: symbolStack.frontIsFirst ? "leavingIcon" : "icon"
                                anchors.fill: parent
                                paused: card.reduceMotion
                            }
                        }
                    }
                }
                Item { width: 1; height: 2 }
                SwappingText {
                    objectName: "condition"
                    width: parent.width
                    height: 20
                    text: card.model.condition
                    rise: 4
                    pixels: 13
                    color: "white"
                }
                Row {
                    objectName: "highLow"


                    MutedText { anchors.baseline: high.baseline; text: "H:" }
                    RollingFigure {
                        id: high
                        objectName: "high"
                        text: card.model.highText
                        pixels: 12
                        color: WeatherStyle.muted
                    }
                    MutedText { anchors.baseline: high.baseline; text: "°  L:" }
                    RollingFigure {
                        objectName: "low"
                        anchors.baseline: high.baseline
                        text: card.model.lowText
                        pixels: 12
                        color: WeatherStyle.muted
                    }
                    MutedText { anchors.baseline: high.baseline; text: "°" }
                }
            }
        }

        Item {
            width: parent.width
            height: 14 + tray.height + 12

            Rectangle {
                id: tray
                objectName: "tabs"
                x: 12
                y: 14
                width: parent.width - 24
                height: 48 + 6
                radius: 15
                color: Qt.rgba(0, 0, 0, 0.16)

                readonly property int count: card.model.days.count
                readonly property real cellWidth: count > 0 ? (width - 6 - 3 * (count - 1)) / count : 0

                Rectangle {
                    objectName: "pill"
                    x: 3 + card.model.selected * (tray.cellWidth + 3)
                    y: 3
                    width: tray.cellWidth
                    height: 48
                    radius: 12
                    color: Qt.rgba(1, 1, 1, 0.2)
                    Behavior on x {
                        enabled: !card.reduceMotion
                        NumberAnimation { duration: WeatherStyle.settle.duration; easing: WeatherStyle.settle.easing }
                    }
                }
                Row {
                    x: 3
                    y: 3
                    spacing: 3

                    Repeater {
                        model: card.model.days
                        delegate: Item {
                            id: tab
                            required property int index
                            required property string shortName
                            required property string tabSymbol
                            required property string accessibleLabel
                            readonly property bool chosen: index === card.model.selected
                            readonly property bool down: press.pressed

                            objectName: "tab" + index
                            width: tray.cellWidth
                            height: 48
                            Accessible.role: Accessible.Button
                            Accessible.name: accessibleLabel
                            Accessible.selected: chosen

                            onDownChanged: {
                                if (down) {
                                    letGo.stop()
                                    scale = 0.97
                                } else {
                                    letGo.restart()
                                }
                            }
                            NumberAnimation {
                                id: letGo
                                target: tab
                                property: "scale"
                                to: 1
                                duration: WeatherStyle.release.duration
                                easing: WeatherStyle.release.easing
                            }
                            TapHandler {
                                id: press
                                onTapped: card.model.select(tab.index)
                            }
                            Column {
                                anchors.centerIn: parent
                                width: parent.width
                                spacing: 3

                                Text {
                                    width: parent.width
                                    height: 16
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    text: Symbols.glyph(tab.tabSymbol)
                                    font.family: Symbols.family
                                    font.pointSize: Fonts.points(13)
                                    font.weight: Font.DemiBold
                                    color: Qt.rgba(1, 1, 1, tab.chosen ? 1 : 0.78)
                                }
                                Text {
                                    objectName: "tabName"
                                    width: parent.width - 4
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    horizontalAlignment: Text.AlignHCenter
                                    text: tab.shortName
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPointSize: Math.max(1, Math.floor(Fonts.points(12 * 0.8)))
                                    font.family: Fonts.defaultFamily
                                    font.pointSize: Fonts.points(12)
                                    font.weight: Font.Medium
                                    color: Qt.rgba(1, 1, 1, tab.chosen ? 1 : 0.78)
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
        radius: 26
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }
}
