import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Settings

// The part of a keyboard around one hold key: the key of `trigger` lit and,
// while `isHeld`, pressed; a `secondaryTrigger` ("" for none) lit alike; a
// "2×" badge on the lit keys with `showsDoubleTap`; scaled down to fit
// `maximumWidth` (below 0: no limit). A pure picture of its inputs; every
// size, choice and text comes from its KeyboardShortcutPreviewModel.
Item {
    id: preview

    property string trigger: "fn"
    property bool isHeld: false
    property string secondaryTrigger: ""
    property bool isSecondaryHeld: false
    property bool showsDoubleTap: false
    property real maximumWidth: -1
    readonly property KeyboardShortcutPreviewModel model: layout

    KeyboardShortcutPreviewModel {
        id: layout
        trigger: preview.trigger
        isHeld: preview.isHeld
        secondaryTrigger: preview.secondaryTrigger
        isSecondaryHeld: preview.isSecondaryHeld
        showsDoubleTap: preview.showsDoubleTap
        maximumWidth: preview.maximumWidth
    }

    implicitWidth: layout.width
    implicitHeight: layout.height

    Accessible.role: Accessible.Graphic
    Accessible.name: layout.accessibilityDescription

    Item {
        id: keyboard
        objectName: "keyboard"
        width: layout.naturalWidth
        height: layout.naturalHeight
        // Centred without rounding, then scaled about its centre.
        x: (preview.width - width) / 2
        y: (preview.height - height) / 2
        scale: layout.scale

        RectangularGlow {
            anchors.fill: parent
            anchors.topMargin: layout.chrome.backgroundShadowY
            anchors.bottomMargin: -layout.chrome.backgroundShadowY
            glowRadius: layout.chrome.backgroundShadowRadius
            cornerRadius: layout.chrome.backgroundRadius + glowRadius
            color: layout.chrome.backgroundShadow
        }
        Shape {
            anchors.fill: parent
            antialiasing: true
            layer.enabled: true
            layer.samples: 4
            ShapePath {
                fillColor: layout.chrome.backgroundFill
                strokeColor: layout.chrome.backgroundStroke
                strokeWidth: 1
                PathSvg { path: layout.backgroundPath }
            }
        }

        Repeater {
            model: layout.shapes

            delegate: Item {
                id: shape
                required property var modelData
                readonly property bool isKey: modelData.kind === "key"
                readonly property bool lit: modelData.trigger !== "" && layout.litKeys.indexOf(modelData.trigger) >= 0
                readonly property bool pressed: modelData.trigger !== ""
                                                && layout.pressedKeys.indexOf(modelData.trigger) >= 0
                // 0 unpressed, 1 pressed, moved by the press spring.
                property real pressAmount: pressed ? 1 : 0
                Behavior on pressAmount {
                    enabled: !ReduceMotion.enabled
                    NumberAnimation { duration: layout.pressSpring.duration; easing: layout.pressSpring.easing }
                }
                readonly property var look: lit ? layout.litLook : layout.unlitLook

                function mix(from, to) {
                    if (!lit)
                        return from
                    const t = Math.max(0, Math.min(1, pressAmount))
                    return Qt.rgba(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                                   from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t)
                }
                function between(from, to) {
                    return lit ? from + (to - from) * pressAmount : from
                }

                objectName: isKey ? "key-" + modelData.label : "spacebar"
                x: modelData.x
                y: modelData.y
                width: modelData.width
                height: modelData.height

                Item {
                    id: cap
                    anchors.fill: parent
                    scale: shape.between(shape.look.scale, layout.pressedLook.scale)

                    RectangularGlow {
                        anchors.fill: parent
                        visible: shape.isKey && shape.lit
                        glowRadius: shape.between(shape.look.shadowRadius, layout.pressedLook.shadowRadius)
                        cornerRadius: layout.chrome.keyRadius + glowRadius
                        color: shape.mix(shape.look.shadow, layout.pressedLook.shadow)
                    }
                    Shape {
                        anchors.fill: parent
                        antialiasing: true
                        layer.enabled: true
                        layer.samples: 4
                        ShapePath {
                            fillColor: shape.isKey ? shape.mix(shape.look.fill, layout.pressedLook.fill)
                                                   : layout.chrome.spacebarFill
                            strokeColor: shape.isKey ? shape.mix(shape.look.stroke, layout.pressedLook.stroke)
                                                     : layout.chrome.spacebarStroke
                            strokeWidth: shape.isKey ? shape.look.strokeWidth : 1
                            PathSvg { path: shape.modelData.path }
                        }
                    }
                    Column {
                        visible: shape.isKey
                        anchors.centerIn: parent
                        spacing: layout.chrome.labelSpacing

                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: shape.modelData.label
                            color: shape.mix(shape.look.content, layout.pressedLook.content)
                            font.family: Fonts.roundedFamily
                            font.pointSize: Fonts.points(shape.modelData.labelSize)
                            font.weight: Font.Normal
                            Accessible.ignored: true
                        }
                        Text {
                            visible: shape.modelData.detail !== ""
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: shape.modelData.detail
                            color: shape.mix(shape.look.content, layout.pressedLook.content)
                            font.family: Fonts.roundedFamily
                            font.pointSize: Fonts.points(layout.chrome.detailSize)
                            font.weight: Font.Light
                            Accessible.ignored: true
                        }
                    }
                }

                // The badge is not pressed with the key; it shows and hides at once.
                Rectangle {
                    objectName: "badge"
                    visible: shape.lit && layout.showsDoubleTap
                    x: parent.width + layout.chrome.badgeOffset - width
                    y: -layout.chrome.badgeOffset
                    width: badgeText.implicitWidth + 2 * layout.chrome.badgeHorizontalPadding
                    height: badgeText.implicitHeight + 2 * layout.chrome.badgeVerticalPadding
                    radius: height / 2
                    color: layout.chrome.badgeColor

                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: layout.chrome.badgeText
                        color: "white"
                        font.family: Fonts.roundedFamily
                        font.pointSize: Fonts.points(layout.chrome.badgeSize)
                        font.weight: Font.DemiBold
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
