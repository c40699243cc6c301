import QtQuick
import Tessaline.Kit
import Tessaline.Widgets

// The head of a Google-style draft card on GSurface.raised: the mark, the
// heading (13 medium) 9 to its right, and at the right end the write's
// status line unless idle; 16 in from the sides, `verticalPadding` from top
// and bottom.
Rectangle {
    id: header

    property string iconName
    property string iconSymbol
    property real iconSize: 19
    property string heading
    property string statusKind: "idle"
    property string statusText
    property real verticalPadding: 11
    property bool reduceMotion: false

    color: GSurface.raised
    implicitWidth: 440
    implicitHeight: Math.max(icon.implicitHeight, headingText.implicitHeight, status.implicitHeight)
                    + 2 * verticalPadding

    WidgetIconView {
        id: icon
        objectName: "headerIcon"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        iconName: header.iconName
        symbolName: header.iconSymbol
        size: header.iconSize
    }
    Text {
        id: headingText
        objectName: "heading"
        x: icon.x + icon.width + 9
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, status.x - 8 - x)
        elide: Text.ElideRight
        text: header.heading
        font.family: Fonts.defaultFamily
        font.pointSize: Fonts.points(13)
        font.weight: Font.Medium
        color: GSurface.textPrimary
    }
    WidgetStatusLabel {
        id: status
        objectName: "status"
        x: header.width - 16 - width
        anchors.verticalCenter: parent.verticalCenter
        kind: header.statusKind
        text: header.statusText
        reduceMotion: header.reduceMotion
    }
}
