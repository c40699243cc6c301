import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Onboarding

// One figure with its label and unit: the label (10 thin, tracked 2,
// secondary) over the value in the desktop's serif at 43 and the unit (12
// thin, secondary) on one baseline; 26 of padding on blue 9 % (`accent`) or
// white 46 %, continuous corners of 24, a white edge, a faint shadow. The
// value is shown as given.
Item {
    id: card

    property string label
    property string value
    property string unit
    property bool accent: false
    readonly property var look: OnboardingStyle.speedCard

    implicitWidth: column.implicitWidth + 2 * look.padding
    implicitHeight: column.implicitHeight + 2 * look.padding

    ContinuousRectangle {
        id: shape
        anchors.fill: parent
        radius: card.look.radius
        color: card.accent ? card.look.accentFill : card.look.plainFill
    }
    DropShadow {
        anchors.fill: parent
        source: shape
        color: card.look.shadow
        radius: card.look.shadowRadius
        samples: 2 * radius + 1
        verticalOffset: card.look.shadowY
        transparentBorder: true
        z: -1
    }
    OnboardingOutline {
        anchors.fill: parent
        radius: card.look.radius
        color: card.look.stroke
    }
    Column {
        id: column
        x: card.look.padding
        y: card.look.padding
        spacing: card.look.spacing
        Text {
            text: card.label
            textFormat: Text.PlainText
            color: OnboardingStyle.secondary
            font.family: Fonts.defaultFamily
            font.pointSize: Fonts.points(card.look.labelSize)
            font.weight: OnboardingStyle.lightPageThinWeight(card.look.labelSize)
            font.letterSpacing: card.look.tracking
        }
        Row {
            spacing: card.look.rowSpacing
            Text {
                id: valueText
                objectName: "speedValue"
                text: card.value
                textFormat: Text.PlainText
                color: OnboardingStyle.ink
                font.family: OnboardingStyle.serifFamily
                font.pointSize: Fonts.points(card.look.valueSize)
            }
            Text {
                y: valueText.baselineOffset - baselineOffset
                text: card.unit
                textFormat: Text.PlainText
                color: OnboardingStyle.secondary
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(card.look.unitSize)
                font.weight: OnboardingStyle.lightPageThinWeight(card.look.unitSize)
            }
        }
    }
}
