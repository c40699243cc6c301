import QtQuick
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Conversation

// The conversation's error line: the offline card for the one offline line,
// a compact error bar with a warning triangle for every other text.
Item {
    id: notice

    required property ConversationViewState viewState

    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    Loader {
        id: loader
        width: parent.width
        sourceComponent: notice.viewState.errorIsOfflineCard ? offlineCard : errorBar
    }

    Component {
        id: errorBar
        GlassSurface {
            objectName: "errorBar"
            cornerRadius: 11
            tint: 0.05
            implicitHeight: Math.max(message.implicitHeight, 14) + 22
            Text {
                id: triangle
                x: 11
                y: 12
                width: 16
                horizontalAlignment: Text.AlignHCenter
                text: Symbols.glyph("exclamationmark.triangle.fill")
                color: KitPalette.alert
                font.family: Symbols.family
                font.pointSize: Fonts.points(13)
                font.weight: Font.Medium
            }
            Text {
                id: message
                x: triangle.x + triangle.width + 10
                y: 11
                width: parent.width - x - 11
                text: notice.viewState.errorText
                color: Qt.rgba(1, 1, 1, 0.95)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: Fonts.defaultFamily
                font.pointSize: Fonts.points(12.5)
                font.weight: Font.Medium
            }
        }
    }

    Component {
        id: offlineCard
        GlassSurface {
            id: card
            objectName: "offlineCard"
            cornerRadius: 13
            tint: 0.05
            implicitHeight: 36 + 20

            OfflineCardState { id: cardState; online: notice.viewState.online }
            readonly property var spring: NotchAnim.spring(0.45, 0.8)

            Item {
                id: badge
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: cardState.backOnline ? KitPalette.withOpacity(KitPalette.spring, 0.16) : Qt.rgba(1, 1, 1, 0.07)
                    border.width: 1
                    border.color: cardState.backOnline ? KitPalette.withOpacity(KitPalette.spring, 0.35) : Qt.rgba(1, 1, 1, 0.12)
                    Behavior on color { ColorAnimation { duration: card.spring.duration; easing: card.spring.easing } }
                }
                WifiBadge {
                    anchors.centerIn: parent
                    width: 17
                    height: 15
                    searching: !cardState.backOnline
                    color: cardState.backOnline ? KitPalette.spring : Qt.rgba(1, 1, 1, 0.85)
                    scale: cardState.backOnline ? 1 : 0.92
                    Behavior on scale { NumberAnimation { duration: card.spring.duration; easing: card.spring.easing } }
                }
            }
            Column {
                anchors { left: badge.right; leftMargin: 12; right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                spacing: 2
                Text {
                    text: cardState.title
                    color: Qt.rgba(1, 1, 1, 0.95)
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(13)
                    font.weight: Font.DemiBold
                }
                Text {
                    text: cardState.subtitle
                    color: Qt.rgba(1, 1, 1, 0.55)
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(11.5)
                }
            }
        }
    }
}
