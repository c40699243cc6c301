import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Proactive

// The week-ahead card's content: while the brief is built, a title and the
// three progress steps; once it is there, a title naming the page, the
// page's rows (the coming meetings, then the mails worth a reply), the page
// dots and the pill that turns the page or, on the last one, closes the
// card. A meeting row opens the meeting, a mail row its thread in Gmail.
// Every spring, delay and measure of its motion is WeekAheadStyle's.
Item {
    id: body

    required property ProactiveCoordinator proactive
    property int page: 0
    property bool forward: true
    property int shownPage: -1
    property bool stepsIn: false
    readonly property var brief: proactive.weekAheadBrief
    readonly property bool ready: proactive.hasWeekAheadBrief
    readonly property var pages: ready && brief.pages ? brief.pages : []
    readonly property int current: Math.min(page, Math.max(0, pages.length - 1))
    readonly property string currentPage: pages.length > 0 ? pages[current] : ""
    readonly property bool reduceMotion: ReduceMotion.enabled

    readonly property var events: ready && brief.events ? brief.events : []
    readonly property var mails: ready && brief.mails ? brief.mails : []

    function turn(target) {
        if (page === target)
            return
        forward = page < target
        shownPage = -1
        page = target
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
        interval: WeekAheadStyle.revealPause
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

    // Return is the card's default action wherever the keyboard is in the
    // notch: the pill's.
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        enabled: body.ready && body.visible
        onActivated: body.activatePill()
    }

    // A spring for QML's number animations, or the reduced fade.
    component Springy: NumberAnimation {
        property var spring
        property bool reduced: body.reduceMotion
        duration: reduced ? WeekAheadStyle.reducedFade : spring.duration
        easing: reduced ? NotchAnim.easeOut : spring.easing
    }

    // A part that comes and goes through its transition (WeekAheadStyle's
    // for `part`): shown, it eases in from its way in; hidden, it eases out
    // to its way out, blurred, moved and scaled about its top centre.
    component Phase: Item {
        id: phase
        property bool shown: false
        property string part
        property bool towards: true
        property var spring: WeekAheadStyle.pageSpring
        property real t: shown ? 1 : 0
        readonly property real hidden: 1 - t
        readonly property var motion: WeekAheadStyle.transition(part, shown, towards, body.reduceMotion)
        readonly property real blur: Math.max(0, motion.blur * hidden)
        opacity: Math.max(0, Math.min(1, t))
        visible: t > 0.001
        transform: [
            Scale {
                origin.x: phase.width / 2
                origin.y: 0
                xScale: 1 + (phase.motion.scale - 1) * phase.hidden
                yScale: 1 + (phase.motion.scale - 1) * phase.hidden
            },
            Translate {
                x: phase.motion.across * phase.width * phase.hidden
                y: phase.motion.offset * phase.hidden
            }
        ]
        layer.enabled: blur > 0.05 && visible
        layer.effect: FastBlur { radius: phase.blur * 2 }
        Behavior on t { Springy { spring: phase.spring } }
    }

    // One title of the title row.
    component TitleText: Phase {
        property alias text: label.text
        part: "title"
        spring: WeekAheadStyle.pageSpring
        width: parent.width
        height: parent.height
        Text {
            id: label
            objectName: "weekAheadTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - WeekAheadStyle.titleHeight - WeekAheadStyle.titleGap)
            color: "white"
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(WeekAheadStyle.titleSize)
            font.weight: Font.Medium
            font.letterSpacing: WeekAheadStyle.titleTracking
        }
    }

    // The title row's text: a new text replaces the old one through the
    // title transition.
    component TitleRow: Item {
        id: titleRow
        property string text
        property string description
        width: parent ? parent.width : 0
        height: WeekAheadStyle.titleHeight
        clip: true
        Accessible.role: Accessible.Heading
        Accessible.name: text
        Accessible.description: description

        onTextChanged: {
            const shown = titleA.shown ? titleA : titleB
            if (shown.text === text)
                return
            const next = shown === titleA ? titleB : titleA
            next.text = text
            shown.shown = false
            next.shown = true
        }
        Component.onCompleted: { titleA.text = text; titleA.shown = true }

        TitleText { id: titleA }
        TitleText { id: titleB }
    }

    // A step's indicator for one state: it grows in from its scale and
    // fades, and shrinks and fades out again (at once under reduce motion).
    component Indicator: Item {
        id: indicator
        property bool shown: false
        property string kind
        property real t: shown ? 1 : 0
        readonly property real from: WeekAheadStyle.indicatorScale(kind)
        anchors.fill: parent
        opacity: Math.max(0, Math.min(1, t))
        scale: from + (1 - from) * t
        visible: t > 0.001
        Behavior on t {
            enabled: !body.reduceMotion
            NumberAnimation { duration: WeekAheadStyle.stepSpring.duration; easing: WeekAheadStyle.stepSpring.easing }
        }
    }

    // The steps while the brief is built.
    Phase {
        id: stepsPhase
        objectName: "weekAheadSteps"
        part: "steps"
        spring: WeekAheadStyle.stateSpring
        shown: !body.ready
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: stepsColumn.implicitHeight

        Column {
            id: stepsColumn
            width: parent.width
            TitleRow { text: "Getting your week ready" }
            Item { width: 1; height: WeekAheadStyle.stripGap }
            Row {
                height: WeekAheadStyle.stripHeight
                spacing: WeekAheadStyle.stepSpacing
                Component.onCompleted: body.stepsIn = true
                Repeater {
                    model: body.proactive.weekAheadSteps
                    WeekAheadArrive {
                        id: step
                        required property var modelData
                        required property int index
                        objectName: "weekAheadStep"
                        readonly property string stepState: modelData.state
                        anchors.verticalCenter: parent.verticalCenter
                        width: stepRow.implicitWidth
                        height: WeekAheadStyle.stripHeight
                        shown: body.stepsIn
                        delay: WeekAheadStyle.stepDelay(index)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: label.text
                        Accessible.description: stepState === "waiting" ? "Waiting"
                                              : stepState === "working" ? "In progress" : "Done"
                        Row {
                            id: stepRow
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: WeekAheadStyle.stepInnerSpacing
                            Item {
                                width: WeekAheadStyle.indicatorSize
                                height: WeekAheadStyle.indicatorSize
                                anchors.verticalCenter: parent.verticalCenter
                                Indicator {
                                    shown: step.stepState === "waiting"
                                    kind: "waiting"
                                    Rectangle {
                                        anchors.centerIn: parent
                                        width: WeekAheadStyle.waitingDotSize; height: width; radius: width / 2
                                        color: Qt.rgba(1, 1, 1, 0.25)
                                    }
                                }
                                // The spinner: a faint ring and a turning arc.
                                Indicator {
                                    shown: step.stepState === "working"
                                    kind: "working"
                                    Rectangle {
                                        anchors.fill: parent
                                        radius: width / 2
                                        color: "transparent"
                                        border.width: WeekAheadStyle.spinnerLineWidth
                                        border.color: Qt.rgba(1, 1, 1, 0.18)
                                    }
                                    Canvas {
                                        id: arc
                                        anchors.fill: parent
                                        onPaint: {
                                            const ctx = getContext("2d")
                                            ctx.reset()
                                            ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.95)
                                            ctx.lineWidth = WeekAheadStyle.spinnerLineWidth
                                            ctx.lineCap = "round"
                                            ctx.beginPath()
                                            ctx.arc(width / 2, height / 2, (width - WeekAheadStyle.spinnerLineWidth) / 2, -Math.PI / 2,
                                                    -Math.PI / 2 + WeekAheadStyle.spinnerArc * 2 * Math.PI)
                                            ctx.stroke()
                                        }
                                        RotationAnimation on rotation {
                                            running: step.stepState === "working" && !body.reduceMotion
                                            loops: Animation.Infinite
                                            from: 0; to: 360; duration: WeekAheadStyle.spinPeriod
                                        }
                                    }
                                }
                                // Done: the check mark, which bounces once as it comes.
                                Indicator {
                                    id: doneMark
                                    shown: step.stepState === "done"
                                    kind: "done"
                                    onShownChanged: if (shown && !body.reduceMotion) bounce.restart()
                                    Text {
                                        id: check
                                        objectName: "weekAheadCheck"
                                        anchors.centerIn: parent
                                        text: Symbols.glyph("checkmark")
                                        color: KitPalette.spring
                                        font.family: Symbols.family
                                        font.pointSize: Fonts.points(WeekAheadStyle.checkSize)
                                        font.weight: Font.Bold
                                    }
                                    SequentialAnimation {
                                        id: bounce
                                        NumberAnimation {
                                            target: check; property: "scale"; from: 1; to: WeekAheadStyle.bounceScale
                                            duration: WeekAheadStyle.bounceUp; easing: NotchAnim.easeOut
                                        }
                                        NumberAnimation {
                                            target: check; property: "scale"; to: 1
                                            duration: WeekAheadStyle.bounceDown; easing.type: Easing.OutBack
                                        }
                                    }
                                }
                            }
                            Text {
                                id: label
                                anchors.verticalCenter: parent.verticalCenter
                                text: step.modelData.id === "schedule" ? "Calendar" : step.modelData.id === "inbox" ? "Inbox" : "Brief"
                                color: "white"
                                opacity: WeekAheadStyle.labelOpacity(step.stepState)
                                scale: WeekAheadStyle.labelScale(step.stepState, body.reduceMotion)
                                transformOrigin: Item.Left
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(WeekAheadStyle.stepLabelSize)
                                Behavior on opacity {
                                    enabled: !body.reduceMotion
                                    NumberAnimation { duration: WeekAheadStyle.stepSpring.duration; easing: WeekAheadStyle.stepSpring.easing }
                                }
                                Behavior on scale {
                                    enabled: !body.reduceMotion
                                    NumberAnimation { duration: WeekAheadStyle.stepSpring.duration; easing: WeekAheadStyle.stepSpring.easing }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The finished brief.
    Phase {
        id: readyPhase
        objectName: "weekAheadReady"
        part: "ready"
        spring: WeekAheadStyle.stateSpring
        shown: body.ready
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: parent.bottom }

        TitleRow {
            id: readyTitle
            text: !body.ready ? ""
                : body.currentPage === "meetings" ? body.brief.meetingsTitle || ""
                : body.currentPage === "mail" ? body.brief.mailTitle || "" : body.brief.emptyTitle || ""
            description: body.ready ? body.brief.summary || "" : ""
        }
        Item {
            id: area
            y: WeekAheadStyle.titleHeight + WeekAheadStyle.pageGap
            width: parent.width
            height: parent.height - y - WeekAheadStyle.footerGap - WeekAheadStyle.footerHeight
            clip: true
            visible: body.currentPage.length > 0

            Phase {
                id: meetingsPage
                objectName: "weekAheadMeetingsPage"
                part: "page"
                towards: body.forward
                shown: body.currentPage === "meetings"
                width: area.width
                height: area.height
                Column {
                    width: parent.width
                    Repeater {
                        model: body.events
                        WeekAheadRow {
                            required property var modelData
                            required property int index
                            objectName: "weekAheadEvent"
                            width: meetingsPage.width
                            shown: body.shownPage === body.page && meetingsPage.shown
                            delay: WeekAheadStyle.rowDelay(index)
                            title: modelData.title
                            trailing: modelData.time
                            overlaps: modelData.overlaps
                            tooltip: "Open in your calendar"
                            onClicked: body.proactive.openWeekAheadEvent(modelData.id)
                        }
                    }
                }
            }
            Phase {
                id: mailPage
                objectName: "weekAheadMailPage"
                part: "page"
                towards: body.forward
                shown: body.currentPage === "mail"
                width: area.width
                height: area.height
                Column {
                    width: parent.width
                    Repeater {
                        model: body.mails
                        WeekAheadRow {
                            required property var modelData
                            required property int index
                            objectName: "weekAheadMail"
                            width: mailPage.width
                            shown: body.shownPage === body.page && mailPage.shown
                            delay: WeekAheadStyle.rowDelay(index)
                            title: modelData.name
                            detail: modelData.subject
                            tooltip: "Open in Gmail"
                            onClicked: body.proactive.openWeekAheadMail(modelData.id)
                        }
                    }
                }
            }
        }
        Item {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            height: WeekAheadStyle.footerHeight

            // The page dots; the wide one slides and stretches to the page
            // shown.
            Item {
                id: dots
                objectName: "weekAheadDots"
                visible: body.pages.length >= 2
                anchors.verticalCenter: parent.verticalCenter
                height: WeekAheadStyle.footerHeight
                width: body.pages.length > 0
                       ? WeekAheadStyle.dotX(body.pages.length - 1, body.current)
                         + WeekAheadStyle.dotWidth(body.pages.length - 1, body.current) : 0
                Repeater {
                    model: body.pages.length
                    Item {
                        id: dot
                        required property int index
                        objectName: "weekAheadDot"
                        x: WeekAheadStyle.dotX(index, body.current)
                        width: WeekAheadStyle.dotWidth(index, body.current)
                        height: WeekAheadStyle.footerHeight
                        Behavior on x { Springy { spring: WeekAheadStyle.pageSpring } }
                        Behavior on width { Springy { spring: WeekAheadStyle.pageSpring } }
                        Accessible.role: Accessible.Button
                        Accessible.name: body.pages[index] === "meetings" ? "Meetings" : "Email"
                        Rectangle {
                            anchors.centerIn: parent
                            width: WeekAheadStyle.dotSize
                            height: width
                            radius: width / 2
                            color: Qt.rgba(1, 1, 1, 0.25)
                        }
                        TapHandler { onTapped: body.turn(dot.index) }
                    }
                }
                Rectangle {
                    id: indicator
                    objectName: "weekAheadDotIndicator"
                    anchors.verticalCenter: parent.verticalCenter
                    x: WeekAheadStyle.dotX(body.current, body.current)
                    width: WeekAheadStyle.dotWidth(body.current, body.current)
                    height: WeekAheadStyle.dotSize
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, 0.92)
                    Behavior on x { Springy { spring: WeekAheadStyle.pageSpring } }
                }
            }

            WeekAheadArrive {
                id: pillArrive
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: pill.width
                height: pill.height
                shown: body.shownPage >= 0
                delay: WeekAheadStyle.pillDelay()

                Item {
                    id: pill
                    objectName: "weekAheadPill"
                    readonly property string label: body.current < body.pages.length - 1 ? "Next" : "Got it"
                    readonly property bool hovered: pillHover.hovered
                    width: Math.max(WeekAheadStyle.pillMinWidth, pillText.implicitWidth + 2 * WeekAheadStyle.pillPadding)
                    height: WeekAheadStyle.pillHeight
                    scale: WeekAheadStyle.pillScale(pillTap.pressed, hovered, body.reduceMotion)
                    Behavior on scale {
                        Springy { spring: pillTap.pressed ? WeekAheadStyle.pressSpring : WeekAheadStyle.pillHoverSpring; reduced: false }
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: label

                    Text {
                        id: pillText
                        anchors.centerIn: parent
                        z: 2
                        text: pill.label
                        color: Qt.rgba(0, 0, 0, 0.88)
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(WeekAheadStyle.pillTextSize)
                        font.weight: Font.Medium
                    }
                    // The label it had, fading out as the new one fades in.
                    Text {
                        id: leavingText
                        anchors.centerIn: parent
                        z: 2
                        opacity: 0
                        color: pillText.color
                        font: pillText.font
                    }
                    property string shownLabel: ""
                    Component.onCompleted: shownLabel = label
                    onLabelChanged: {
                        leavingText.text = shownLabel
                        shownLabel = label
                        swapLabel.restart()
                    }
                    ParallelAnimation {
                        id: swapLabel
                        Springy { target: leavingText; property: "opacity"; from: 1; to: 0; spring: WeekAheadStyle.pageSpring }
                        Springy { target: pillText; property: "opacity"; from: 0; to: 1; spring: WeekAheadStyle.pageSpring }
                    }

                    RectangularGlow {
                        anchors.fill: capsule
                        glowRadius: WeekAheadStyle.pillGlowRadius
                        cornerRadius: capsule.radius + glowRadius
                        color: "white"
                        opacity: WeekAheadStyle.pillGlow(pill.hovered)
                        Behavior on opacity { Springy { spring: WeekAheadStyle.pillHoverSpring; reduced: false } }
                    }
                    Rectangle {
                        id: capsule
                        anchors.fill: parent
                        radius: height / 2
                        color: "white"
                        opacity: WeekAheadStyle.pillFill(pill.hovered)
                        Behavior on opacity { Springy { spring: WeekAheadStyle.pillHoverSpring; reduced: false } }
                    }
                    HoverHandler { id: pillHover }
                    TapHandler { id: pillTap; onTapped: body.activatePill() }
                }
            }
        }
    }
}
