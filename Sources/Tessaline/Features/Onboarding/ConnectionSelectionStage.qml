import QtQuick
import Tessaline.Kit
import Tessaline.Widgets
import Tessaline.Onboarding

// A row of large cards, one per service the user may connect: the title
// (36 semibold, ink) and subtitle (17 thin, secondary), then the cards 24
// below, 16 apart. A card (230 × 185, 22 of padding, on the light page's
// glass with corners of 22) shows the service's icon with a check mark when selected, and its
// name and status at the bottom; a selected card is tinted blue 8 %, a
// disabled one drawn at 55 % and deaf to clicks. Activating an enabled card
// calls select() with its id; the stage does not change the selection.
Item {
    id: stage

    property string title
    property string subtitle
    // [{id, title, status, iconName, symbolName, enabled, selected}], in order.
    property var choices: []
    readonly property var look: OnboardingStyle.connections
    signal select(string id)

    Column {
        anchors.centerIn: parent
        spacing: stage.look.spacing

        Text {
            text: stage.title
            textFormat: Text.PlainText
            color: OnboardingStyle.ink
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(stage.look.titleSize)
            font.weight: Font.DemiBold
        }
        Text {
            text: stage.subtitle
            textFormat: Text.PlainText
            color: OnboardingStyle.secondary
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(stage.look.subtitleSize)
            font.weight: OnboardingStyle.lightPageThinWeight(stage.look.subtitleSize)
        }
        Item { width: 1; height: stage.look.rowTop - stage.look.spacing }
        Row {
            spacing: stage.look.cardSpacing
            Repeater {
                model: stage.choices
                delegate: ConnectionChoice {
                    required property var modelData
                    choice: modelData
                    onActivated: stage.select(modelData.id)
                }
            }
        }
    }

    component ConnectionChoice: MouseArea {
        id: card
        property var choice
        signal activated()
        objectName: "connection-" + choice.id
        width: stage.look.cardWidth
        height: stage.look.cardHeight
        enabled: choice.enabled
        opacity: choice.enabled ? 1 : stage.look.disabledOpacity
        cursorShape: Qt.PointingHandCursor
        Accessible.role: Accessible.Button
        Accessible.name: choice.title
        Accessible.onPressAction: if (card.enabled) card.activated()
        onClicked: activated()

        GlassSurface {
            anchors.fill: parent
            cornerRadius: stage.look.radius
            tint: stage.look.glassTint
            material: "light"
            ContinuousRectangle {
                width: card.width
                height: card.height
                radius: stage.look.radius
                color: card.choice.selected ? stage.look.selectedFill : "transparent"
            }
        }
        Item {
            x: stage.look.cardPadding
            y: stage.look.cardPadding
            width: card.width - 2 * stage.look.cardPadding
            height: card.height - 2 * stage.look.cardPadding
            WidgetIconView {
                width: stage.look.iconSize
                height: stage.look.iconSize
                size: stage.look.iconSize
                iconName: card.choice.iconName || ""
                symbolName: card.choice.symbolName || ""
            }
            Text {
                objectName: "connectionCheck"
                anchors.right: parent.right
                visible: !!card.choice.selected
                text: Symbols.glyph("checkmark")
                font.family: Symbols.family
                font.pixelSize: stage.look.checkSize + 3
                color: OnboardingStyle.blue
            }
            Column {
                anchors.bottom: parent.bottom
                spacing: stage.look.spacing
                Text {
                    objectName: "connectionName"
                    text: card.choice.title
                    textFormat: Text.PlainText
                    color: OnboardingStyle.ink
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(stage.look.nameSize)
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "connectionStatus"
                    text: card.choice.status
                    textFormat: Text.PlainText
                    color: OnboardingStyle.secondary
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(stage.look.statusSize)
                    font.weight: OnboardingStyle.lightPageThinWeight(stage.look.statusSize)
                }
            }
        }
    }
}
