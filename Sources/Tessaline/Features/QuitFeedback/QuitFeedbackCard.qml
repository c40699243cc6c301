import QtQuick
import Tessaline.Kit
import Tessaline.Proactive
import Tessaline.QuitFeedback
import Tessaline.Settings

// The card that asks for a parting note when the user quits, inside the
// open notch: the logo with the close button, the title row, the note
// field and the two buttons. Escape closes it, as the close button does;
// the field takes the keyboard shortly after the card appears.
FocusScope {
    id: card

    required property QuitFeedback quitFeedback
    // The accent of the title's heart.
    property color warm: "white"

    readonly property var style: QuitFeedbackCardStyle

    Keys.onEscapePressed: card.quitFeedback.cancel()

    Column {
        id: stack

        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
            topMargin: card.style.verticalPadding
            leftMargin: card.style.horizontalPadding
            rightMargin: card.style.horizontalPadding
        }

        // The header: the logo in the middle, the close button at the end.
        Item {
            width: parent.width
            height: card.style.headerHeight

            SidebarLogo {
                objectName: "logo"
                anchors.centerIn: parent
                height: card.style.logoHeight
                width: implicitHeight > 0 ? implicitWidth * height / implicitHeight : implicitWidth
                Accessible.name: card.style.logoLabel
            }
            QuitCloseButton {
                objectName: "closeButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                enabled: !card.quitFeedback.isSending
                onClicked: card.quitFeedback.cancel()
            }
        }
        Item { width: 1; height: card.style.headerSpacing }

        // The title row.
        Item {
            width: parent.width
            height: card.style.titleRowHeight

            Row {
                anchors.centerIn: parent
                spacing: card.style.titleRowSpacing

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Symbols.glyph(card.style.titleSymbol)
                    color: card.warm
                    font.family: Symbols.family
                    font.pointSize: Fonts.points(card.style.titleSymbolSize)
                    font.weight: Font.Medium
                    Accessible.ignored: true
                }
                Text {
                    objectName: "title"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.style.title
                    color: card.style.titleColor
                    maximumLineCount: 1
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(card.style.titleSize)
                    font.letterSpacing: card.style.titleTracking
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
        }
        Item { width: 1; height: card.style.sectionSpacing }

        // The note field: a click anywhere in it gives it the keyboard.
        Rectangle {
            id: box
            objectName: "noteBox"

            width: parent.width
            height: card.style.fieldHeight
            radius: card.style.fieldRadius
            color: card.style.fieldFill
            border.width: card.style.fieldBorderWidth
            border.color: card.style.fieldBorder(field.activeFocus)

            MouseArea {
                anchors.fill: parent
                enabled: !card.quitFeedback.isSending
                onPressed: field.forceActiveFocus()
            }
            Text {
                objectName: "placeholder"
                x: card.style.fieldHorizontalInset + card.style.placeholderInset
                y: card.style.fieldVerticalInset
                visible: card.quitFeedback.text.length === 0
                text: card.style.placeholder
                color: card.style.placeholderColor
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(card.style.fieldTextSize)
            }
            Flickable {
                id: scroller

                anchors {
                    fill: parent
                    leftMargin: card.style.fieldHorizontalInset
                    rightMargin: card.style.fieldHorizontalInset
                    topMargin: card.style.fieldVerticalInset
                    bottomMargin: card.style.fieldVerticalInset
                }
                clip: true
                contentWidth: width
                contentHeight: field.contentHeight
                boundsBehavior: Flickable.StopAtBounds

                function follow(cursor) {
                    if (cursor.y < contentY)
                        contentY = cursor.y
                    else if (cursor.y + cursor.height > contentY + height)
                        contentY = cursor.y + cursor.height - height
                }

                TextEdit {
                    id: field
                    objectName: "noteField"

                    width: scroller.width
                    height: Math.max(scroller.height, contentHeight)
                    wrapMode: TextEdit.Wrap
                    color: card.style.fieldTextColor
                    selectionColor: Qt.rgba(1, 1, 1, 0.25)
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(card.style.fieldTextSize)
                    enabled: !card.quitFeedback.isSending
                    text: card.quitFeedback.text
                    onTextChanged: if (text !== card.quitFeedback.text) card.quitFeedback.text = text
                    onCursorRectangleChanged: scroller.follow(cursorRectangle)
                    Keys.onEscapePressed: card.quitFeedback.cancel()
                    Accessible.role: Accessible.EditableText
                    Accessible.name: card.style.fieldLabel
                }
            }
        }
        Item { width: 1; height: card.style.sectionSpacing }

        // The two buttons share the row.
        Row {
            id: buttons
            width: parent.width
            spacing: card.style.buttonSpacing

            ProactiveCardButton {
                objectName: "skipButton"
                width: (buttons.width - buttons.spacing) / 2
                role: "secondary"
                symbol: card.style.skipSymbol
                symbolSize: card.style.buttonSymbolSize
                symbolSpacing: card.style.buttonSymbolSpacing
                title: card.style.skipTitle
                enabled: !card.quitFeedback.isSending
                onClicked: card.quitFeedback.skipAndQuit()
            }
            ProactiveCardButton {
                objectName: "submitButton"
                width: (buttons.width - buttons.spacing) / 2
                role: "primary"
                symbol: card.style.submitSymbol
                symbolSize: card.style.buttonSymbolSize
                symbolSpacing: card.style.buttonSymbolSpacing
                title: card.style.submitTitle(card.quitFeedback.isSending)
                enabled: card.quitFeedback.canSubmit
                onClicked: card.quitFeedback.submitAndQuit()
            }
        }
    }

    Connections {
        target: card.quitFeedback
        function onFocusRequested() { field.forceActiveFocus() }
    }
    Component.onCompleted: {
        card.forceActiveFocus()
        card.quitFeedback.cardAppeared()
    }
}
