import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Onboarding

// A pill inside the paragraph's text that requests its permissions; solid
// white with a checkmark once they are granted, and then no longer pressable.
// It glows while the narration names one of its permissions.
Item {
    id: pill

    // PermissionParagraph.button(…)
    required property var info
    property bool darkBackground: false

    signal clicked()

    readonly property bool granted: info.granted
    readonly property bool highlighted: info.highlighted
    readonly property color tint: darkBackground ? "white" : Qt.rgba(0.08, 0.17, 0.26, 1)
    readonly property color labelColor: granted ? Qt.rgba(0.12, 0.12, 0.12, 1) : tint
    property real grantedLevel: granted ? 1 : 0
    property real highlightLevel: highlighted ? 1 : 0

    objectName: "button_" + info.text
    implicitWidth: label.implicitWidth + 34
    implicitHeight: label.implicitHeight + 24
    scale: area.pressed && !ReduceMotion.enabled ? 0.98 : 1

    Accessible.role: Accessible.Button
    Accessible.name: info.text
    Accessible.description: info.accessibilityHint.length > 0
                            ? info.accessibilityValue + ". " + info.accessibilityHint : info.accessibilityValue
    ToolTip.visible: hover.hovered
    ToolTip.text: info.tooltip

    Behavior on scale {
        enabled: !ReduceMotion.enabled
        NumberAnimation { duration: PermissionParagraph.pressMilliseconds; easing.type: Easing.OutCubic }
    }
    Behavior on grantedLevel {
        enabled: !ReduceMotion.enabled
        NumberAnimation { duration: PermissionParagraph.grantedMilliseconds; easing.type: Easing.InOutCubic }
    }
    Behavior on highlightLevel {
        enabled: !ReduceMotion.enabled
        NumberAnimation { duration: PermissionParagraph.highlightMilliseconds; easing.type: Easing.InOutCubic }
    }

    // Drop shadow.
    RectangularGlow {
        anchors.fill: capsule
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        glowRadius: 8
        cornerRadius: capsule.radius + glowRadius
        color: Qt.rgba(0, 0, 0, pill.darkBackground ? 0.12 : 0.04)
    }
    // Highlight glows, blue outside cyan.
    RectangularGlow {
        anchors.fill: capsule
        glowRadius: 12
        cornerRadius: capsule.radius + glowRadius
        color: Qt.rgba(0, 0.48, 1, 0.35)
        opacity: pill.highlightLevel
    }
    RectangularGlow {
        anchors.fill: capsule
        glowRadius: 5
        cornerRadius: capsule.radius + glowRadius
        color: Qt.rgba(0, 1, 1, 0.65)
        opacity: pill.highlightLevel
    }

    Rectangle {
        id: capsule
        objectName: "capsule"
        anchors.fill: parent
        radius: height / 2
        gradient: Gradient {
            GradientStop {
                position: 0
                color: pill.granted ? "white"
                                    : Qt.rgba(1, 1, 1, pill.darkBackground ? 0.18 : 0.8)
            }
            GradientStop {
                position: 1
                color: pill.granted ? "white"
                                    : Qt.rgba(1, 1, 1, pill.darkBackground ? 0.07 : 0.38)
            }
        }
        border.width: 1
        border.color: pill.granted ? Qt.rgba(1, 1, 1, 0.85)
                                   : Qt.rgba(pill.tint.r, pill.tint.g, pill.tint.b, 0.2)

        // Pressed.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Qt.rgba(pill.tint.r, pill.tint.g, pill.tint.b, 0.1)
            visible: area.pressed
        }
        // Highlight ring.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: 1.3
            border.color: Qt.rgba(0, 1, 1, 0.95)
            opacity: pill.highlightLevel
        }
    }

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 9

        Text {
            objectName: "leadingSymbol"
            anchors.verticalCenter: parent.verticalCenter
            visible: !pill.granted
            width: 18
            horizontalAlignment: Text.AlignHCenter
            text: Symbols.glyph(pill.info.leadingSymbol)
            font.family: Symbols.family
            font.pointSize: Fonts.points(16)
            color: pill.labelColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.info.text
            font.family: Fonts.roundedFamily
            font.pointSize: Fonts.points(18)
            font.weight: Font.Medium
            color: pill.labelColor
        }
        Text {
            objectName: "trailingSymbol"
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            horizontalAlignment: Text.AlignHCenter
            text: Symbols.glyph(pill.info.trailingSymbol)
            font.family: Symbols.family
            font.pointSize: Fonts.points(12)
            font.weight: Font.DemiBold
            color: pill.labelColor
        }
    }

    HoverHandler {
        id: hover
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: !pill.granted
        onClicked: pill.clicked()
    }
}
