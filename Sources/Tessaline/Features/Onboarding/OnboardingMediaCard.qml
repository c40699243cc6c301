import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Onboarding

// A demonstration clip under a blue shadow with a callout pill (the text
// and a waveform) overhanging its top-trailing corner by 18 each way.
Item {
    id: card

    property string resourceName
    property string accessibilityLabel
    property real aspectRatio: 16 / 9
    property real videoWidth: 400
    property string callout
    readonly property var look: OnboardingStyle.mediaCard

    implicitWidth: demo.implicitWidth
    implicitHeight: demo.implicitHeight

    ContinuousRectangle {
        id: videoShape
        anchors.fill: demo
        radius: card.look.videoRadius
        visible: false
    }
    DropShadow {
        anchors.fill: demo
        source: videoShape
        color: card.look.videoShadow
        radius: card.look.videoShadowRadius
        samples: 2 * radius + 1
        verticalOffset: card.look.videoShadowY
        transparentBorder: true
    }
    OnboardingDemoVideo {
        id: demo
        resourceName: card.resourceName
        accessibilityLabel: card.accessibilityLabel
        aspectRatio: card.aspectRatio
        videoWidth: card.videoWidth
    }

    Item {
        id: pill
        width: label.implicitWidth + 2 * card.look.calloutPadding
        height: Math.max(card.look.calloutHeight, label.implicitHeight)
        x: card.width - width + card.look.calloutOverhang
        y: -card.look.calloutOverhang

        ContinuousRectangle {
            id: pillShape
            anchors.fill: parent
            radius: card.look.calloutRadius
            color: card.look.calloutFill
            visible: false
        }
        DropShadow {
            anchors.fill: parent
            source: pillShape
            color: card.look.calloutShadow
            radius: card.look.calloutShadowRadius
            samples: 2 * radius + 1
            verticalOffset: card.look.calloutShadowY
            transparentBorder: true
        }
        ContinuousRectangle {
            anchors.fill: parent
            radius: card.look.calloutRadius
            color: card.look.calloutFill
        }
        OnboardingOutline {
            anchors.fill: parent
            radius: card.look.calloutRadius
            color: card.look.calloutStroke
        }
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 6
            Text {
                text: card.callout
                textFormat: Text.PlainText
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(card.look.calloutSize)
                font.weight: Font.Medium
                color: OnboardingStyle.ink
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Symbols.glyph(card.look.calloutSymbol)
                font.family: Symbols.family
                font.pixelSize: Math.round(card.look.calloutSize)
                color: OnboardingStyle.ink
            }
        }
    }
}
