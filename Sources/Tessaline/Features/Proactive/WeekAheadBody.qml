import QtQuick
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Proactive

// The week-ahead card's content: while the brief is built, a title and the
// three progress steps; once it is there, a title naming the page, the
// page's rows (the coming meetings, then the mails worth a reply), the page
// dots and the pill that turns the page or, on the last one, closes the
// card. A meeting row opens the meeting, a mail row its thread in Gmail.
Item {
    id: body

    required property ProactiveCoordinator proactive
    property int page: 0
    property bool forward: true
    property int shownPage: -1
    readonly property var brief: proactive.weekAheadBrief
    readonly property bool ready: proactive.hasWeekAheadBrief
    readonly property var pages: ready && brief.pages ? brief.pages : []
    readonly property int current: Math.min(page, Math.max(0, pages.length - 1))
    readonly property string currentPage: pages.length > 0 ? pages[current] : ""
    readonly property bool reduceMotion: ReduceMotion.enabled

    readonly property var events: ready && brief.events ? brief.events : []
    readonly property var mails: ready && brief.mails ? brief.mails : []


    // The page area's horizontal offset while a new page slides in: from
    // the trailing edge after a forward turn, from the leading edge after a
    // backward one (a plain fade under reduce motion).
    property real slide: 0
    NumberAnimation {
        id: slideIn
        target: body
        property: "slide"
        to: 0
        duration: 420
        easing.type: Easing.OutCubic
    }
    function turn(target) {
        if (page === target)
            return
        forward = page < target
        shownPage = -1
        page = target
        if (!reduceMotion) {
            slideIn.from = forward ? width : -width
            slideIn.restart()
        }
        revealRows()
    }
    function revealRows() {
        reveal.target = page
        reveal.restart()
    }
    function activatePill() {
        if (current < pages.length - 1)
            turn(current + 1)
        else
            proactive.closePresentation()
    }
    Timer {
        id: reveal
        property int target: 0
        interval: 30
        onTriggered: body.shownPage = target
    }
    onReadyChanged: {
        page = 0
        forward = true
        shownPage = -1
        if (ready)
            revealRows()
    }
    Connections {
        target: body.proactive
        function onWeekAheadChanged() {
            if (body.ready && body.shownPage < 0 && !reveal.running)
                body.revealRows()
        }
    }
    Component.onCompleted: if (ready) revealRows()
    Keys.onReturnPressed: if (ready) activatePill()
    focus: true

    component TitleRow: Item {
        property string text
        width: parent ? parent.width : 0
        height: 28
        clip: true
        Text {
            objectName: "weekAheadTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: parent.text
            color: "white"
            maximumLineCount: 1
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(20)
            font.weight: Font.Medium
            font.letterSpacing: -0.3
            Accessible.role: Accessible.Heading
        }
    }

    // The steps while the brief is built.
    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        visible: opacity > 0
        opacity: body.ready ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: body.reduceMotion ? 150 : 300 } }

        TitleRow { text: "Getting your week ready" }
        Item { width: 1; height: 12 }
        Row {
            height: 20
            spacing: 18
            Repeater {
                model: body.proactive.weekAheadSteps
                Row {
                    id: step
                    required property var modelData
                    required property int index
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 7
                    opacity: 0
                    Component.onCompleted: arrive.start()
                    SequentialAnimation {
                        id: arrive
                        PauseAnimation { duration: body.reduceMotion ? 0 : 120 + 80 * step.index }
                        NumberAnimation { target: step; property: "opacity"; to: 1; duration: body.reduceMotion ? 150 : 300 }
                    }
                    Accessible.role: Accessible.StaticText
                    Accessible.name: label.text
                    Accessible.description: modelData.state === "waiting" ? "Waiting"
                                          : modelData.state === "working" ? "In progress" : "Done"

                    Item {
                        width: 13
                        height: 13
                        anchors.verticalCenter: parent.verticalCenter
                        Rectangle {
                            anchors.centerIn: parent
                            visible: step.modelData.state === "waiting"
                            width: 5; height: 5; radius: 2.5
                            color: Qt.rgba(1, 1, 1, 0.25)
                        }
                        // The spinner: a faint ring and a turning arc.
                        Item {
                            anchors.fill: parent
                            visible: step.modelData.state === "working"
                            Rectangle {
                                anchors.fill: parent
                                radius: width / 2
                                color: "transparent"
                                border.width: 1.6
                                border.color: Qt.rgba(1, 1, 1, 0.18)
                            }
                            Canvas {
                                id: arc
                                anchors.fill: parent
                                onPaint: {
                                    const ctx = getContext("2d")
                                    ctx.reset()
                                    ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.95)
                                    ctx.lineWidth = 1.6
                                    ctx.lineCap = "round"
                                    ctx.beginPath()
                                    ctx.arc(width / 2, height / 2, width / 2 - 0.8, -Math.PI / 2, -Math.PI / 2 + 0.6 * Math.PI)
                                    ctx.stroke()
                                }
                                RotationAnimation on rotation {
                                    running: arc.visible && !body.reduceMotion
                                    loops: Animation.Infinite
                                    from: 0; to: 360; duration: 900
                                }
                            }
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: step.modelData.state === "done"
                            text: Symbols.glyph("checkmark")
                            color: KitPalette.spring
                            font.family: Symbols.family
                            font.pointSize: Fonts.points(11)
                            font.weight: Font.Bold
                        }
                    }
                    Text {
                        id: label
                        anchors.verticalCenter: parent.verticalCenter
                        text: step.modelData.id === "schedule" ? "Calendar" : step.modelData.id === "inbox" ? "Inbox" : "Brief"
                        color: Qt.rgba(1, 1, 1, step.modelData.state === "waiting" ? 0.4 : step.modelData.state === "working" ? 1 : 0.8)
                        scale: step.modelData.state === "working" && !body.reduceMotion ? 1.04 : 1
                        transformOrigin: Item.Left
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(13)
                    }
                }
            }
        }
    }

    // The finished brief.
    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: parent.bottom }
        visible: opacity > 0
        opacity: body.ready ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: body.reduceMotion ? 150 : 300 } }

        TitleRow {
            text: !body.ready ? ""
                : body.currentPage === "meetings" ? body.brief.meetingsTitle || ""
                : body.currentPage === "mail" ? body.brief.mailTitle || "" : body.brief.emptyTitle || ""
            Accessible.description: body.ready ? body.brief.summary || "" : ""
        }
        Item { width: 1; height: body.currentPage.length > 0 ? 8 : 0 }
        Item {
            id: area
            width: parent.width
            height: parent.height - 28 - 8 - 12 - 32
            clip: true
            visible: body.currentPage.length > 0

            Column {
                x: body.slide
                width: parent.width
                visible: body.currentPage === "meetings"
                Repeater {
                    model: body.events
                    WeekAheadRow {
                        required property var modelData
                        required property int index
                        objectName: "weekAheadEvent"
                        width: area.width
                        shown: body.shownPage === body.page
                        delay: 55 * index
                        title: modelData.title
                        trailing: modelData.time
                        overlaps: modelData.overlaps
                        tooltip: "Open in your calendar"
                        onClicked: body.proactive.openWeekAheadEvent(modelData.id)
                    }
                }
            }
            Column {
                x: body.slide
                width: parent.width
                visible: body.currentPage === "mail"
                Repeater {
                    model: body.mails
                    WeekAheadRow {
                        required property var modelData
                        required property int index
                        objectName: "weekAheadMail"
                        width: area.width
                        shown: body.shownPage === body.page
                        delay: 55 * index
                        title: modelData.name
                        detail: modelData.subject
                        tooltip: "Open in Gmail"
                        onClicked: body.proactive.openWeekAheadMail(modelData.id)
                    }
                }
            }
        }
        Item { width: 1; height: 12 }
        Item {
            width: parent.width
            height: 32

            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                visible: body.pages.length >= 2
                Repeater {
                    model: body.pages.length
                    Item {
                        id: dot
                        required property int index
                        objectName: "weekAheadDot"
                        width: index === body.current ? 16 : 6
                        height: 32
                        Behavior on width { enabled: !body.reduceMotion; NumberAnimation { duration: 250 } }
                        Accessible.role: Accessible.Button
                        Accessible.name: body.pages[index] === "meetings" ? "Meetings" : "Email"
                        Rectangle {
                            anchors.centerIn: parent
                            width: parent.width
                            height: 6
                            radius: 3
                            color: Qt.rgba(1, 1, 1, dot.index === body.current ? 0.92 : 0.25)
                        }
                        TapHandler { onTapped: body.turn(dot.index) }
                    }
                }
            }
            Rectangle {
                id: pill
                objectName: "weekAheadPill"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: Math.max(84, pillText.implicitWidth + 36)
                height: 32
                radius: 16
                color: Qt.rgba(1, 1, 1, pillHover.hovered ? 0.92 : 1)
                opacity: body.shownPage >= 0 ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: body.reduceMotion ? 150 : 250 } }
                scale: body.reduceMotion ? 1 : pillTap.pressed ? 0.94 : pillHover.hovered ? 1.04 : 1
                Behavior on scale { NumberAnimation { duration: 150 } }
                Accessible.role: Accessible.Button
                Accessible.name: pillText.text
                Text {
                    id: pillText
                    anchors.centerIn: parent
                    text: body.current < body.pages.length - 1 ? "Next" : "Got it"
                    color: Qt.rgba(0, 0, 0, 0.88)
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(13)
                    font.weight: Font.Medium
                }
                HoverHandler { id: pillHover }
                TapHandler { id: pillTap; onTapped: body.activatePill() }
            }
        }
    }
}
