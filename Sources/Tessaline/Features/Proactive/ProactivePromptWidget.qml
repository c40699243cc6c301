import QtQuick
import QtQuick.Controls as Controls
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Proactive
import Tessaline.Widgets

// The proactive card in the open notch: the week-ahead body, a short
// loading line, or the card itself (header, prompt or result, the action's
// error, footer). Everything it shows and every press goes through
// ProactiveCardView; this file lays it out and animates it. Each part
// reveals after its own delay when a card arrives.
Item {
    id: widget

    required property ProactiveCoordinator proactive

    readonly property bool reduceMotion: ReduceMotion.enabled
    // The card whose parts have been revealed.
    property string revealedID: ""
    readonly property bool revealed: view.hasCard && revealedID === view.cardID
    readonly property var revealSpring: ProactiveCardStyle.reveal

    ProactiveCardView {
        id: view
        coordinator: widget.proactive
        onCardIDChanged: Qt.callLater(function () {
            widget.revealedID = view.cardID
            // A new card clears the hover; the pointer may be over it already.
            if (cardHover.hovered)
                view.setHovered(true)
        })
    }
    Component.onCompleted: Qt.callLater(function () { widget.revealedID = view.cardID })

    HoverHandler {
        id: cardHover
        onHoveredChanged: view.setHovered(hovered)
    }

    focus: true
    Keys.onEscapePressed: view.escape()

    // Whether a control of the card holds the keyboard focus.
    readonly property bool controlFocused: {
        const item = Window.activeFocusItem
        for (let at = item; at; at = at.parent) {
            if (at === widget)
                return item !== widget
        }
        return false
    }
    onControlFocusedChanged: view.setFocused(controlFocused)

    // A part that fades and slides in `delay` seconds after the card arrives.
    component Reveal: Item {
        id: part
        property real delay: 0
        readonly property bool shown: widget.revealed
        opacity: shown ? 1 : 0
        transform: Translate {
            y: part.shown ? 0 : ProactiveCardStyle.revealOffset(widget.reduceMotion)
            Behavior on y {
                SequentialAnimation {
                    PauseAnimation { duration: part.shown ? part.delay * 1000 : 0 }
                    NumberAnimation {
                        duration: widget.reduceMotion ? ProactiveCardStyle.reducedFade : widget.revealSpring.duration
                        easing: widget.reduceMotion ? NotchAnim.easeOut : widget.revealSpring.easing
                    }
                }
            }
        }
        Behavior on opacity {
            SequentialAnimation {
                PauseAnimation { duration: part.shown ? part.delay * 1000 : 0 }
                NumberAnimation {
                    duration: widget.reduceMotion ? ProactiveCardStyle.reducedFade : widget.revealSpring.duration
                    easing: widget.reduceMotion ? NotchAnim.easeOut : widget.revealSpring.easing
                }
            }
        }
    }

    // One of the two places the prompt, the result or the live meeting body
    // is drawn in: the content shown fades in while it rises the content
    // slide into place, the content it replaces fades out while it sinks as
    // far, and is let go once it has gone.
    component ContentSlot: Item {
        id: slot
        objectName: "proactiveContentSlot"
        // "prompt", "result" or "notetakerLive"; empty while the slot is free.
        property string identity: ""
        property bool current: false
        property bool animated: false
        readonly property real slide: shift.y
        width: parent ? parent.width : 0
        height: loader.height
        opacity: current ? 1 : 0
        visible: opacity > 0
        transform: Translate {
            id: shift
            y: slot.current ? 0 : ProactiveCardStyle.contentSlide(widget.reduceMotion)
            Behavior on y {
                enabled: slot.animated
                NumberAnimation {
                    duration: widget.reduceMotion ? ProactiveCardStyle.reducedFade : widget.revealSpring.duration
                    easing: widget.reduceMotion ? NotchAnim.easeOut : widget.revealSpring.easing
                }
            }
        }
        Behavior on opacity {
            enabled: slot.animated
            NumberAnimation {
                duration: widget.reduceMotion ? ProactiveCardStyle.reducedFade : widget.revealSpring.duration
                easing: widget.reduceMotion ? NotchAnim.easeOut : widget.revealSpring.easing
            }
        }
        onOpacityChanged: if (opacity === 0 && !current) identity = ""
        Loader {
            id: loader
            width: parent.width
            sourceComponent: slot.identity === "result" ? resultBody
                           : slot.identity === "notetakerLive" ? liveBody
                           : slot.identity === "prompt" ? promptBody : null
        }
    }

    component CardText: Text {
        color: "white"
        font.family: Fonts.defaultFamily
        elide: Text.ElideRight
        Accessible.ignored: false
    }

    component CloseButton: ProactiveCloseButton {
        objectName: "proactiveClose"
        progress: widget.proactive.progress
        showsRing: view.countsDown
        Accessible.name: view.closeLabel
        accessibleValue: view.closeValue
        onClicked: widget.proactive.closePresentation()
    }

    Column {
        id: stack

        anchors { top: parent.top; left: parent.left; right: parent.right; topMargin: 14; leftMargin: 38; rightMargin: 38 }
        spacing: 0

        // The week-ahead body takes the whole card, as high as the engine
        // measures it, with the close button over its title row.
        Item {
            visible: view.phase === "weekAhead"
            width: parent.width
            height: visible ? Math.max(28, widget.proactive.contentHeight - 28) : 0
            Loader {
                id: weekAhead
                anchors.fill: parent
                active: view.phase === "weekAhead"
                sourceComponent: WeekAheadBody { proactive: widget.proactive }
                onLoaded: item.forceActiveFocus()
            }
            CloseButton { anchors.right: parent.right }
        }

        // The loading line.
        Item {
            objectName: "proactiveLoading"
            visible: view.phase === "loading"
            width: parent.width
            height: view.loadingHeight
            opacity: visible ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 180 } }
            Accessible.role: Accessible.StaticText
            Accessible.name: view.loadingLabel
            CardText {
                anchors.centerIn: parent
                text: "just a sec"
                color: Qt.rgba(1, 1, 1, 0.9)
                font.pointSize: Fonts.points(20)
                font.weight: Font.Thin
            }
        }

        // The header.
        Reveal {
            objectName: "proactiveHeader"
            visible: (view.phase === "card" || view.phase === "draft") && view.showsHeader
            delay: 0
            width: parent.width
            height: 28 + 12

            Controls.ToolTip.visible: headerHover.hovered && view.source.length > 0
            Controls.ToolTip.delay: 600
            Controls.ToolTip.text: view.source
            HoverHandler { id: headerHover }

            Row {
                height: 28
                spacing: 10

                // The source's badge.
                Rectangle {
                    visible: view.showsSource
                    anchors.verticalCenter: parent.verticalCenter
                    width: 26
                    height: 26
                    radius: 7
                    color: view.badge === "symbol" ? Qt.rgba(1, 1, 1, 0.1) : "white"
                    border.width: view.badge === "symbol" ? 0.5 : 0
                    border.color: Qt.rgba(1, 1, 1, 0.08)
                    Accessible.ignored: true
                    WidgetIconView {
                        anchors.centerIn: parent
                        visible: view.badge !== "symbol"
                        iconName: view.badge === "symbol" ? "" : view.badge
                        size: 18
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: view.badge === "symbol"
                        text: visible ? Symbols.glyph(view.headerSymbol) : ""
                        color: view.kind === "feedback" ? Qt.rgba(1, 0.45, 0.55, 1) : Qt.rgba(1, 1, 1, 0.85)
                        font.family: Symbols.family
                        font.pointSize: Fonts.points(12.5)
                        font.weight: Font.Medium
                    }
                }
                CardText {
                    visible: view.showsSource
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.sourceLabel
                    color: Qt.rgba(1, 1, 1, 0.92)
                    maximumLineCount: 1
                    font.pointSize: Fonts.points(14)
                }
                CardText {
                    objectName: "proactiveTimeLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.timeLabel
                    color: Qt.rgba(1, 1, 1, 0.65)
                    maximumLineCount: 1
                    font.pointSize: Fonts.points(12)
                }
            }
            // The live meeting card's recording dot and time.
            Loader {
                anchors { right: parent.right; rightMargin: 28 + 10; top: parent.top }
                height: 28
                active: view.content === "notetakerLive"
                sourceComponent: NotetakerElapsed { proactive: widget.proactive }
            }
            CloseButton { anchors.right: parent.right; y: 0 }
        }

        // The reply draft's editor and the way back. They fade in rising the
        // draft slide (under reduce motion too) and fade out sinking as far,
        // drawn over what takes their place.
        Item {
            id: draftGroup
            objectName: "proactiveDraft"
            readonly property bool shown: view.phase === "draft"
            readonly property real slide: draftShift.y
            visible: opacity > 0
            width: parent.width
            height: shown ? draftColumn.implicitHeight : 0
            z: 1
            opacity: shown ? 1 : 0
            transform: Translate {
                id: draftShift
                y: draftGroup.shown ? 0 : ProactiveCardStyle.draftSlide()
                Behavior on y {
                    NumberAnimation {
                        duration: widget.reduceMotion ? ProactiveCardStyle.reducedFade : widget.revealSpring.duration
                        easing: widget.reduceMotion ? NotchAnim.easeOut : widget.revealSpring.easing
                    }
                }
            }
            Behavior on opacity {
                NumberAnimation {
                    duration: widget.reduceMotion ? ProactiveCardStyle.reducedFade : widget.revealSpring.duration
                    easing: widget.reduceMotion ? NotchAnim.easeOut : widget.revealSpring.easing
                }
            }

            Column {
                id: draftColumn
                width: parent.width
                spacing: 10
                ProactiveReplyDraftHost {
                    objectName: "proactiveReplyDraft"
                    width: parent.width
                    height: implicitHeight
                    coordinator: widget.proactive
                }
                // The way back, in the notch's glass button look.
                NotchGlassButtonStyle {
                    objectName: "proactiveBack"
                    prominent: false
                    tint: KitPalette.azure
                    focusPolicy: Qt.TabFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: view.backLabel
                    onClicked: view.press("back")
                    Item {
                        implicitWidth: backLabel.implicitWidth + 2 * ProactiveCardStyle.backPadding
                        implicitHeight: ProactiveCardStyle.backHeight
                        Row {
                            id: backLabel
                            anchors.centerIn: parent
                            spacing: ProactiveCardStyle.backSpacing
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: Symbols.glyph("chevron.left")
                                color: ProactiveCardStyle.backColor
                                font.family: Symbols.family
                                font.pointSize: Fonts.points(ProactiveCardStyle.backFontSize)
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: view.backLabel
                                color: ProactiveCardStyle.backColor
                                font.family: Fonts.defaultFamily
                                font.pointSize: Fonts.points(ProactiveCardStyle.backFontSize)
                            }
                        }
                    }
                }
            }
        }

        // The prompt, or the result once there is one; the one replaces the
        // other through the content slide.
        Reveal {
            id: contentGroup
            objectName: "proactiveContent"
            visible: view.phase === "card"
            delay: 0.05
            width: parent.width
            height: visible ? (slotA.current ? slotA.height : slotB.height) : 0

            readonly property string identity: view.content
            onIdentityChanged: swap()
            Component.onCompleted: swap()
            function swap() {
                const shown = slotA.current ? slotA : slotB.current ? slotB : null
                if (shown && shown.identity === identity)
                    return
                if (!shown) {
                    // The first content arrives with the card's reveal.
                    slotA.animated = false
                    slotA.identity = identity
                    slotA.current = true
                    slotA.animated = true
                    return
                }
                const next = shown === slotA ? slotB : slotA
                next.animated = false
                next.current = false
                next.identity = identity
                next.animated = true
                shown.current = false
                next.current = true
            }

            ContentSlot { id: slotA }
            ContentSlot { id: slotB }
        }

        // The failed action's sentence.
        Item {
            visible: view.phase === "card" && widget.proactive.actionError.length > 0
            width: parent.width
            height: visible ? 40 : 0
            CardText {
                objectName: "proactiveActionError"
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
                text: widget.proactive.actionError
                color: Qt.rgba(1, 1, 1, 0.7)
                wrapMode: Text.Wrap
                maximumLineCount: 3
                font.pointSize: Fonts.points(12)
            }
        }

        // The footer.
        Reveal {
            objectName: "proactiveFooter"
            visible: view.phase === "card" && view.showsFooter
            delay: 0.1
            width: parent.width
            height: visible ? 13 + 0.5 + 13 + 40 : 0

            Rectangle {
                y: 13
                width: parent.width
                height: 0.5
                color: Qt.rgba(1, 1, 1, 0.16)
            }
            Row {
                id: footerRow
                y: 26.5
                width: parent.width
                height: 40
                spacing: 10

                readonly property var buttons: view.footerButtons
                // What the buttons without a fixed width share.
                readonly property real shared: {
                    let fixed = 0
                    let sharing = 0
                    for (const b of buttons) {
                        if (b.look === "gap")
                            fixed += 10
                        else if (b.fixedWidth > 0)
                            fixed += b.fixedWidth
                        else
                            sharing += 1
                    }
                    const room = width - fixed - Math.max(0, buttons.length - 1) * spacing
                    return sharing > 0 ? Math.max(0, room / sharing) : 0
                }
                readonly property bool hasSharing: {
                    for (const b of buttons)
                        if (b.look === "transcript" || b.look === "note" || (b.look !== "gap" && !(b.fixedWidth > 0)))
                            return true
                    return false
                }

                // By position, so that a control that changes (Copy turning
                // into Copied) is the same item and can animate the change.
                Repeater {
                    model: footerRow.buttons.length
                    delegate: Loader {
                        required property int index
                        readonly property var button: footerRow.buttons[index] || ({})
                        width: button.look === "gap" ? footerRow.gapWidth
                               : button.fixedWidth > 0 ? button.fixedWidth : footerRow.shared
                        height: 40
                        sourceComponent: button.look === "gap" ? null
                                       : button.look === "transcript" ? transcriptLine
                                       : button.look === "note" ? footerNote : footerButton
                        // The same control with another symbol swaps them.
                        property var before: ({})
                        onButtonChanged: {
                            if (item && item.replaceSymbol && before.name === button.name && before.symbol
                                    && button.symbol && before.symbol !== button.symbol)
                                item.replaceSymbol(before.symbol)
                            before = button
                        }
                    }
                }

                // A gap takes what the fixed buttons leave when nothing shares.
                readonly property real gapWidth: {
                    if (hasSharing)
                        return 10
                    let fixed = 0
                    let gaps = 0
                    for (const b of buttons) {
                        if (b.look === "gap")
                            gaps += 1
                        else
                            fixed += b.fixedWidth
                    }
                    const room = width - fixed - Math.max(0, buttons.length - 1) * spacing
                    return gaps > 0 ? Math.max(10, room / gaps) : 10
                }
            }
        }
    }

    // The close button of a selection card, which has no header: at the
    // card's top padding, moved up by 20 into the band beside the housing,
    // clear of the result's first line.
    Reveal {
        visible: view.kind === "selection" && view.phase !== "loading"
        delay: 0
        anchors { right: parent.right; top: parent.top; rightMargin: 38; topMargin: 14 - 20 }
        width: 28
        height: 28
        CloseButton {}
    }

    Component {
        id: footerButton
        ProactiveCardButton {
            readonly property var button: parent ? parent.button : ({})
            objectName: button.name
            role: button.role
            title: button.look === "icon" ? "" : button.title
            symbol: button.symbol
            gmail: button.gmail
            iconOnly: button.look === "icon"
            symbolSize: button.symbolSize
            iconWeight: button.symbolWeight
            spins: button.spins
            tooltip: button.tooltip
            hint: button.hint
            accessibleName: button.accessibleName
            enabled: button.enabled
            focusPolicy: button.focusTarget.length > 0 ? Qt.TabFocus : Qt.NoFocus
            onClicked: {
                if (button.picksMail) {
                    mailPicker.action = button.action
                    mailPicker.popup()
                } else {
                    view.press(button.action)
                }
            }
        }
    }

    Component {
        id: footerNote
        CardText {
            readonly property var button: parent ? parent.button : ({})
            objectName: button.name
            verticalAlignment: Text.AlignVCenter
            text: button.title
            color: Qt.rgba(1, 1, 1, 0.75)
            maximumLineCount: 1
            font.pointSize: Fonts.points(14)
        }
    }

    Component {
        id: liveBody
        NotetakerLiveBody {
            objectName: "notetakerLiveCard"
            proactive: widget.proactive
            height: widget.proactive.notetakerLiveBody
        }
    }

    Component {
        id: transcriptLine
        AskTranscriptLine { voice: widget.proactive.askVoice }
    }

    // Which mail a mail button acts on, at the pointer.
    Controls.Menu {
        id: mailPicker
        objectName: "proactiveMailPicker"
        property string action: ""
        Repeater {
            model: view.mailTitles
            delegate: Controls.MenuItem {
                required property int index
                required property string modelData
                objectName: "proactiveMailItem" + index
                text: modelData
                onTriggered: view.press(mailPicker.action, index)
            }
        }
    }

    Component {
        id: promptBody
        Column {
            spacing: 6
            // The weekly recap's numbers.
            CardText {
                visible: view.isRecap
                width: parent.width
                text: widget.proactive.title
                color: Qt.rgba(1, 1, 1, 0.97)
                maximumLineCount: 1
                font.pointSize: Fonts.points(20)
                font.letterSpacing: -0.2
            }
            Row {
                visible: view.isRecap
                spacing: 30
                Repeater {
                    model: [[view.recapWords, "words dictated"], [view.recapMinutes, "minutes saved"]]
                    delegate: Row {
                        required property var modelData
                        spacing: 7
                        CardText {
                            id: value
                            text: modelData[0]
                            font.pointSize: Fonts.points(32)
                            font.weight: Font.Light
                            font.letterSpacing: -0.6
                        }
                        CardText {
                            anchors.baseline: value.baseline
                            text: modelData[1]
                            color: Qt.rgba(1, 1, 1, 0.75)
                            font.pointSize: Fonts.points(13)
                        }
                    }
                }
            }
            CardText {
                objectName: "proactivePromptTitle"
                visible: !view.isRecap
                width: parent.width
                text: widget.proactive.promptTitle
                color: Qt.rgba(1, 1, 1, 0.97)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                font.pointSize: Fonts.points(25)
                font.letterSpacing: -0.4
            }
            CardText {
                objectName: "proactivePromptDetail"
                visible: !view.isRecap
                width: parent.width
                text: widget.proactive.promptDetail
                color: Qt.rgba(1, 1, 1, 0.78)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                font.pointSize: Fonts.points(14)
            }
            Row {
                visible: !view.isRecap && view.note.length > 0
                spacing: 5
                Text {
                    text: Symbols.glyph("bolt")
                    color: Qt.rgba(1, 1, 1, 0.55)
                    font.family: Symbols.family
                    font.pointSize: Fonts.points(12)
                }
                CardText {
                    text: view.note
                    color: Qt.rgba(1, 1, 1, 0.55)
                    maximumLineCount: 1
                    font.pointSize: Fonts.points(12)
                }
            }
        }
    }

    Component {
        id: summaryText
        Flickable {
            height: widget.proactive.summaryHeight
            contentHeight: summary.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            TextEdit {
                id: summary
                objectName: "proactiveSummary"
                width: parent.width
                topPadding: 4
                bottomPadding: 4
                readOnly: true
                selectByMouse: true
                wrapMode: Text.Wrap
                text: widget.proactive.result
                color: Qt.rgba(1, 1, 1, 0.92)
                font.family: view.summaryFontFamily
                font.pointSize: Fonts.points(view.summaryFontSize)
                LineSpacing {
                    document: summary.textDocument
                    spacing: ProactiveCardStyle.summaryLineSpacing
                }
            }
        }
    }

    Component {
        id: resultBody
        Column {
            spacing: 0
            // Calendar cards: their agenda.
            Flickable {
                visible: view.resultLayout === "agenda"
                width: parent.width
                height: visible ? view.agendaHeight : 0
                contentHeight: agendaColumn.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: agendaColumn
                    width: parent.width
                    Repeater {
                        model: view.agenda
                        delegate: Column {
                            required property int index
                            required property var modelData
                            width: agendaColumn.width
                            Rectangle {
                                visible: index > 0
                                width: parent.width
                                height: 0.5
                                color: Qt.rgba(1, 1, 1, 0.16)
                            }
                            Reveal {
                                delay: 0.05 + 0.04 * index
                                width: parent.width
                                height: index > 0 ? 41.5 : 42
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData.time + ", " + modelData.title + (modelData.overlap ? ", overlap" : "")
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width
                                    spacing: 14
                                    DigitText {
                                        objectName: "proactiveAgendaTime"
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 150
                                        text: modelData.time
                                        color: Qt.rgba(1, 1, 1, 0.8)
                                        font: Qt.font({ family: Fonts.defaultFamily, pointSize: Fonts.points(13) })
                                    }
                                    CardText {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - 150 - 14 - (pill.visible ? pill.width + 14 + 8 : 0)
                                        text: modelData.title
                                        color: Qt.rgba(1, 1, 1, 0.96)
                                        maximumLineCount: 1
                                        font.pointSize: Fonts.points(15)
                                        font.weight: Font.Medium
                                    }
                                    Rectangle {
                                        id: pill
                                        visible: modelData.overlap
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: pillText.implicitWidth + 20
                                        height: pillText.implicitHeight + 8
                                        radius: height / 2
                                        color: Qt.rgba(1, 1, 1, 0.14)
                                        CardText {
                                            id: pillText
                                            anchors.centerIn: parent
                                            text: "Overlap"
                                            color: Qt.rgba(1, 1, 1, 0.9)
                                            font.pointSize: Fonts.points(11.5)
                                            font.weight: Font.Medium
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
            // A meeting's title and who comes, over its brief.
            Column {
                visible: view.resultLayout === "meeting"
                width: parent.width
                spacing: 6
                CardText {
                    width: parent.width
                    text: view.meetingTitle
                    color: Qt.rgba(1, 1, 1, 0.97)
                    maximumLineCount: 1
                    font.pointSize: Fonts.points(25)
                    font.letterSpacing: -0.4
                }
                CardText {
                    visible: view.meetingAttendees.length > 0
                    width: parent.width
                    text: view.meetingAttendees
                    color: Qt.rgba(1, 1, 1, 0.78)
                    maximumLineCount: 1
                    font.pointSize: Fonts.points(14)
                }
            }
            Item {
                visible: view.resultLayout === "meeting"
                width: parent.width
                height: visible ? 26.5 : 0
                Rectangle { y: 13; width: parent.width; height: 0.5; color: Qt.rgba(1, 1, 1, 0.16) }
            }
            Loader {
                active: view.resultLayout !== "agenda"
                visible: active
                width: parent.width
                sourceComponent: summaryText
            }
        }
    }
}
