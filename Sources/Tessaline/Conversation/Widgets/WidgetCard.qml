import QtQuick
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Widgets

// The card every widget is drawn in: a centred header (icon, title,
// subtitle, status, entering one after another) and the content under it.
// The content is one item, as wide as the card.
Item {
    id: card

    property string iconName
    property string iconSymbol
    property string title
    property string subtitle
    property string statusKind: "idle"
    property string statusText
    property bool reduceMotion: ReduceMotion.enabled
    default property alias content: body.data

    implicitWidth: 440
    implicitHeight: header.height + 12 + body.height

    Column {
        id: header
        width: parent.width
        spacing: 5

        WidgetReveal {
            objectName: "revealIcon"
            step: 0
            reduceMotion: card.reduceMotion
            visible: card.iconName !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            WidgetIconView { iconName: card.iconName; symbolName: card.iconSymbol; size: 31 }
        }
        WidgetReveal {
            objectName: "revealTitle"
            step: 1
            reduceMotion: card.reduceMotion
            width: parent.width
            Text {
                objectName: "title"
                text: card.title
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(16.5)
                font.weight: Font.DemiBold
                color: KitPalette.withOpacity("white", 0.95)
            }
        }
        WidgetReveal {
            objectName: "revealSubtitle"
            step: 2
            reduceMotion: card.reduceMotion
            visible: card.subtitle !== ""
            width: parent.width
            Text {
                objectName: "subtitle"
                text: card.subtitle
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(12)
                color: KitPalette.withOpacity("white", 0.5)
            }
        }
        WidgetReveal {
            step: 2
            reduceMotion: card.reduceMotion
            visible: card.statusKind !== "idle"
            anchors.horizontalCenter: parent.horizontalCenter
            WidgetStatusLabel { kind: card.statusKind; text: card.statusText; reduceMotion: card.reduceMotion }
        }
    }

    Item {
        id: body
        y: header.height + 12
        width: parent.width
        height: childrenRect.height
    }
}
