import QtQuick
import QtQuick.Shapes
import Tessaline.Kit
import Tessaline.Icons
import Tessaline.Motion
import Tessaline.Widgets

// The app catalogue: the services the user can connect, each marked
// connected or not; a tap on an unconnected one asks for its connection
// card. The model decides what is listed and what a tap does.
//
// On screen the header rises 6 points into view and the tiles 9 points, one
// after the other; "More apps" glides the card open and its tiles slide in
// from 8 points below. Under reduce motion everything is simply there.
Item {
    id: card

    required property QtObject model
    property bool reduceMotion: ReduceMotion.enabled
    // The card has come on screen.
    property bool revealed: false
    // How far the header and the "More apps" row have come in, 0…1.
    property real reveal: 0
    // True while "More apps" adds its tiles.
    property bool growing: false

    readonly property var revealSpring: NotchAnim.spring(0.3, 1)
    readonly property var tileSpring: NotchAnim.spring(0.28, 1)
    readonly property int tileHeight: 76
    readonly property int rows: Math.ceil(tiles.count / 5)
    readonly property real gridHeight: rows > 0 ? rows * tileHeight + (rows - 1) * 10 : 0

    // The height the card's parts take, and the height it has: the two are
    // the same except while "More apps" glides the card open.
    readonly property real targetHeight: 14 + header.implicitHeight + 16 + gridHeight
                                         + (card.model.showsMoreApps ? 16 + more.implicitHeight : 0) + 14
    property real shownHeight: 0
    property bool gliding: false

    implicitWidth: 580
    implicitHeight: shownHeight
    clip: true

    onTargetHeightChanged: card.follow()

    function follow() {
        if (!card.gliding) {
            card.shownHeight = card.targetHeight
            return
        }
        heightGlide.stop()
        heightGlide.from = card.shownHeight
        heightGlide.to = card.targetHeight
        heightGlide.start()
    }

    NumberAnimation {
        id: heightGlide
        target: card
        property: "shownHeight"
        duration: NotchAnim.glide.duration
        easing: NotchAnim.glide.easing
        onFinished: card.gliding = false
    }

    function expand() {
        if (card.model.stopped)
            return
        card.gliding = !card.reduceMotion
        card.growing = true
        card.model.expand()
        card.growing = false
        // Also when the new rows are laid out only later.
        card.follow()
    }

    NumberAnimation {
        id: revealing
        target: card
        property: "reveal"
        to: 1
        duration: card.revealSpring.duration
        easing: card.revealSpring.easing
    }

    function show() {
        if (card.reduceMotion)
            card.reveal = 1
        else
            revealing.start()
        card.revealed = true
    }

    Component.onCompleted: {
        card.shownHeight = card.targetHeight
        card.model.refreshStore()
        // Once the tiles are made, so that each of them enters.
        Qt.callLater(card.show)
    }

    Rectangle {
        anchors.fill: parent
        radius: 22
        color: Qt.rgba(0.045, 0.045, 0.045, 0.96)
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 16

        Column {
            id: header
            objectName: "header"
            width: parent.width - 24
            spacing: 5
            opacity: card.reveal
            transform: Translate { y: card.reduceMotion ? 0 : 6 * (1 - card.reveal) }
            Text {
                objectName: "title"
                width: parent.width
                text: card.model.title
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(21)
                font.weight: Font.DemiBold
                color: "white"
                maximumLineCount: 1
                elide: Text.ElideRight
                // Down to three quarters of its size before it is cut.
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: Math.ceil(Fonts.points(21 * 0.75))
            }
            Text {
                objectName: "subtitle"
                width: parent.width
                text: card.model.subtitle
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(13)
                color: KitPalette.withOpacity("white", 0.55)
            }
        }

        Grid {
            id: grid
            objectName: "grid"
            columns: 5
            spacing: 10
            width: parent.width

            Repeater {
                id: tiles
                model: card.model.tiles
                delegate: Item {
                    id: tile
                    required property int index
                    required property string appID
                    required property string title
                    required property bool connected
                    required property bool busy
                    // 0 before the tile has entered, 1 once it has.
                    property real progress: 0
                    // How far below its place it starts.
                    property real rise: 9

                    objectName: "tile_" + appID
                    width: (grid.width - 40) / 5
                    height: card.tileHeight
                    opacity: Math.min(1, progress)
                    transform: Translate { y: card.reduceMotion ? 0 : tile.rise * (1 - tile.progress) }
                    Accessible.role: connected ? Accessible.StaticText : Accessible.Button
                    Accessible.name: title + (connected ? ", Connected" : busy ? ", Connecting" : ", Connect")

                    SequentialAnimation {
                        id: entering
                        PauseAnimation { duration: 25 * Math.max(0, tile.index) }
                        NumberAnimation {
                            target: tile
                            property: "progress"
                            to: 1
                            duration: card.tileSpring.duration
                            easing: card.tileSpring.easing
                        }
                    }
                    NumberAnimation {
                        id: sliding
                        target: tile
                        property: "progress"
                        to: 1
                        duration: NotchAnim.glide.duration
                        easing: NotchAnim.glide.easing
                    }
                    function enter() {
                        if (card.reduceMotion)
                            tile.progress = 1
                        else
                            entering.start()
                    }
                    Component.onCompleted: {
                        if (card.growing && !card.reduceMotion) {
                            tile.rise = 8
                            sliding.start()
                        } else if (card.revealed) {
                            tile.progress = 1
                        }
                    }
                    Connections {
                        target: card
                        function onRevealedChanged() {
                            if (card.revealed)
                                tile.enter()
                        }
                    }

                    Rectangle {
                        anchors.fill: parent
                        radius: 15
                        color: KitPalette.withOpacity("white", 0.035)
                    }

                    Column {
                        anchors.centerIn: parent
                        width: parent.width
                        spacing: 6
                        Item {
                            width: 42
                            height: 42
                            anchors.horizontalCenter: parent.horizontalCenter
                            Rectangle {
                                anchors.fill: parent
                                radius: 10
                                clip: true
                                color: "transparent"
                                readonly property string iconName: WidgetStyle.serviceIconName(tile.appID)
                                readonly property var look: WidgetStyle.iconLook(iconName, "app.fill", 42)
                                // The service's image or drawn mark.
                                WidgetIconView {
                                    objectName: "appIcon"
                                    anchors.centerIn: parent
                                    visible: parent.look.kind === "image" || parent.look.kind === "mark"
                                    iconName: parent.iconName
                                    symbolName: "app.fill"
                                    size: 42
                                }
                                Text {
                                    anchors.centerIn: parent
                                    visible: parent.look.kind === "symbol"
                                    text: Symbols.glyph(parent.look.symbol || "app.fill")
                                    font.family: Symbols.family
                                    font.pointSize: Fonts.points(30)
                                    color: KitPalette.withOpacity("white", 0.6)
                                }
                            }
                            Rectangle {
                                objectName: "badge"
                                x: parent.width - width + 7
                                y: -5
                                width: 18
                                height: 18
                                radius: 9
                                color: tile.connected ? Qt.rgba(0.1, 0.52, 0.95, 1) : Qt.rgba(0.22, 0.22, 0.22, 1)
                                border.width: 0.5
                                border.color: KitPalette.withOpacity("white", 0.12)
                                Text {
                                    objectName: "badgeGlyph"
                                    anchors.centerIn: parent
                                    visible: !tile.busy
                                    text: Symbols.glyph(tile.connected ? "checkmark" : "plus")
                                    font.family: Symbols.family
                                    font.pointSize: Fonts.points(9)
                                    font.weight: Font.DemiBold
                                    color: KitPalette.withOpacity("white", 0.9)
                                }
                                // The connection running: a small turning arc.
                                Shape {
                                    objectName: "badgeSpinner"
                                    anchors.centerIn: parent
                                    visible: tile.busy
                                    width: 10
                                    height: 10
                                    RotationAnimation on rotation {
                                        running: tile.busy && !card.reduceMotion
                                        from: 0
                                        to: 360
                                        duration: 1000
                                        loops: Animation.Infinite
                                    }
                                    ShapePath {
                                        strokeColor: KitPalette.withOpacity("white", 0.9)
                                        strokeWidth: 1.5
                                        fillColor: "transparent"
                                        capStyle: ShapePath.RoundCap
                                        PathAngleArc { centerX: 5; centerY: 5; radiusX: 4; radiusY: 4; startAngle: 0; sweepAngle: 270 }
                                    }
                                }
                            }
                        }
                        Text {
                            objectName: "name"
                            width: parent.width - 8
                            anchors.horizontalCenter: parent.horizontalCenter
                            horizontalAlignment: Text.AlignHCenter
                            text: tile.title
                            font.family: Fonts.defaultFamily
                            font.pointSize: Fonts.points(11)
                            font.weight: Font.Medium
                            color: KitPalette.withOpacity("white", 0.88)
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            fontSizeMode: Text.HorizontalFit
                            minimumPointSize: Math.ceil(Fonts.points(11 * 0.65))
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !tile.connected
                        onClicked: card.model.select(tile.appID)
                    }
                }
            }
        }

        Column {
            id: more
            objectName: "moreApps"
            visible: card.model.showsMoreApps
            width: parent.width
            spacing: 10
            opacity: card.reveal
            Rectangle {
                objectName: "moreAppsRule"
                width: parent.width
                height: 1
                color: KitPalette.withOpacity("white", 0.1)
            }
            // The whole width takes the tap, not only the words.
            Item {
                objectName: "moreAppsButton"
                width: parent.width
                height: moreLabel.implicitHeight
                Accessible.role: Accessible.Button
                Accessible.name: "More apps"
                Row {
                    id: moreLabel
                    spacing: 8
                    Text {
                        objectName: "moreAppsText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "More apps"
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(14)
                        color: KitPalette.withOpacity("white", 0.65)
                    }
                    Text {
                        objectName: "moreAppsChevron"
                        anchors.verticalCenter: parent.verticalCenter
                        text: Symbols.glyph("chevron.right")
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(11)
                        font.weight: Font.Medium
                        color: KitPalette.withOpacity("white", 0.65)
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: card.expand()
                }
            }
        }
    }

    Rectangle {
        objectName: "close"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        width: 28
        height: 28
        radius: 14
        color: KitPalette.withOpacity("white", 0.055)
        Accessible.role: Accessible.Button
        Accessible.name: "Dismiss app catalog"
        Text {
            anchors.centerIn: parent
            text: Symbols.glyph("xmark")
            font.family: Symbols.family
            font.pointSize: Fonts.points(13)
            color: KitPalette.withOpacity("white", 0.8)
        }
        MouseArea {
            anchors.fill: parent
            onClicked: card.model.dismiss()
        }
    }
}
