import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import QtQuick.Shapes
import QtQuick.Templates as T
import Tessaline.Kit
import Tessaline.Settings

// Records one hold key into `selection` (a trigger's case name) when
// clicked: a square keycap, or a pill, optionally on glass. The next single
// modifier key pressed inside the application is written into `selection`
// and announced by selected(); Escape or a second click stops recording.
// Everything it shows comes from its HotkeyRecorderModel; `input` is the
// desktop's global input.
T.AbstractButton {
    id: control

    property string selection: "fn"
    property bool squareKeycap: false
    property bool usesLiquidGlass: false
    property string idleLabel: ""
    property QtObject input: null
    readonly property HotkeyRecorderModel recorder: model
    readonly property var look: model.look

    signal selected(string trigger)

    HotkeyRecorderModel {
        id: model
        input: control.input
        selection: control.selection
        squareKeycap: control.squareKeycap
        usesLiquidGlass: control.usesLiquidGlass
        idleLabel: control.idleLabel
        onSelected: trigger => {
            control.selection = trigger
            control.selected(trigger)
        }
    }

    padding: 0
    hoverEnabled: true
    implicitWidth: glass.implicitWidth
    implicitHeight: glass.implicitHeight
    onClicked: model.toggle()
    onVisibleChanged: if (!visible) model.stop()
    Component.onDestruction: model.stop()

    ToolTip.visible: hovered
    ToolTip.text: look.help
    Accessible.role: Accessible.Button
    Accessible.name: look.text !== undefined ? look.text : look.glyph + " " + look.word
    Accessible.description: look.help

    // The colours follow recording and the selection with the settings spring.
    property color foreground: look.foreground
    property color fill: look.fill
    property color border: look.border
    Behavior on foreground {
        enabled: SettingsAnimation.animates
        ColorAnimation { duration: SettingsAnimation.spring.duration; easing: SettingsAnimation.spring.easing }
    }
    Behavior on fill {
        enabled: SettingsAnimation.animates
        ColorAnimation { duration: SettingsAnimation.spring.duration; easing: SettingsAnimation.spring.easing }
    }
    Behavior on border {
        enabled: SettingsAnimation.animates
        ColorAnimation { duration: SettingsAnimation.spring.duration; easing: SettingsAnimation.spring.easing }
    }

    contentItem: HotkeyRecorderGlass {
        id: glass
        usesGlass: control.look.glass
        implicitWidth: frame.width
        implicitHeight: frame.height

        Item {
            id: frame
            width: control.look.width > 0 ? control.look.width
                                          : line.implicitWidth + 2 * control.look.horizontalPadding
            height: control.look.height

            RectangularGlow {
                anchors.fill: parent
                anchors.topMargin: control.look.shadowY
                anchors.bottomMargin: -control.look.shadowY
                visible: control.look.shadowRadius > 0
                glowRadius: control.look.shadowRadius
                cornerRadius: control.look.cornerRadius + glowRadius
                color: control.look.shadowColor
            }
            Shape {
                anchors.fill: parent
                antialiasing: true
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    fillColor: control.fill
                    strokeColor: "transparent"
                    PathSvg { path: GlassStyle.continuousRectPath(frame.width, frame.height, control.look.cornerRadius) }
                }
                ShapePath {
                    fillColor: "transparent"
                    strokeColor: control.border
                    strokeWidth: control.look.borderWidth
                    // Drawn inside the shape.
                    PathSvg {
                        path: GlassStyle.continuousRectPath(frame.width, frame.height, control.look.cornerRadius,
                                                            control.look.borderWidth / 2)
                    }
                }
            }

            // The square keycap: a dot over "press" while recording, else the
            // key's glyph over its side.
            Column {
                visible: control.squareKeycap
                anchors.centerIn: parent
                spacing: control.look.spacing

                Rectangle {
                    visible: control.look.showsDot
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: control.look.dotSize
                    height: width
                    radius: width / 2
                    color: SettingsTheme.accent
                }
                Text {
                    visible: !control.look.showsDot
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, frame.width - 8)
                    horizontalAlignment: Text.AlignHCenter
                    fontSizeMode: Text.HorizontalFit
                    minimumPointSize: 6
                    text: control.look.glyph !== undefined ? control.look.glyph : ""
                    color: control.foreground
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(control.look.glyphSize || 23)
                    font.weight: Font.DemiBold
                    Accessible.ignored: true
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: control.look.word !== undefined ? control.look.word : ""
                    color: control.foreground
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(control.look.wordSize || 8)
                    font.weight: control.look.wordBold ? Font.Bold : Font.DemiBold
                    Accessible.ignored: true
                }
            }

            // The pill: a dot while recording, and the text.
            Row {
                id: line
                visible: !control.squareKeycap
                anchors.centerIn: parent
                spacing: control.look.spacing

                Rectangle {
                    visible: control.look.showsDot
                    anchors.verticalCenter: parent.verticalCenter
                    width: control.look.dotSize
                    height: width
                    radius: width / 2
                    color: SettingsTheme.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: control.look.text !== undefined ? control.look.text : ""
                    color: control.foreground
                    font.family: control.look.monospaced ? Fonts.monoFamily : Fonts.defaultFamily
                    font.pointSize: Fonts.points(control.look.textSize || 12)
                    font.weight: Font.DemiBold
                    Accessible.ignored: true
                }
            }
        }
    }
    background: null
}
