import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Settings

// The picture of one hold key (`trigger`, a case name) that lights up while
// `active`: the key's glyph over its side on glass, filled with `accent`
// and glowing while active. Changes of `active` follow a spring. `material`
// is the glass's (GlassSurface): "light" on a light page.
Item {
    id: keycap

    property string trigger: "fn"
    property bool active: false
    property color accent: KitPalette.systemBlue
    property color inactiveForeground: Qt.rgba(1, 1, 1, 0.72)
    property string material: "ultraThin"

    readonly property var restLook: HotkeyKeys.keycapLook(trigger, false, accent, inactiveForeground)
    readonly property var activeLook: HotkeyKeys.keycapLook(trigger, true, accent, inactiveForeground)
    // 0 at rest, 1 while active, moved by the spring.
    property real amount: active ? 1 : 0
    Behavior on amount {
        enabled: !ReduceMotion.enabled
        NumberAnimation { duration: HotkeyKeys.keycapSpring.duration; easing: HotkeyKeys.keycapSpring.easing }
    }

    function mix(from, to) {
        const t = Math.max(0, Math.min(1, amount))
        return Qt.rgba(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                       from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t)
    }
    function between(from, to) {
        return from + (to - from) * amount
    }

    implicitWidth: restLook.size
    implicitHeight: restLook.size

    Accessible.role: Accessible.Graphic
    Accessible.name: (active ? activeLook : restLook).accessibleName

    Item {
        id: cap
        anchors.fill: parent
        scale: keycap.between(keycap.restLook.scale, keycap.activeLook.scale)

        RectangularGlow {
            anchors.fill: parent
            anchors.topMargin: keycap.between(keycap.restLook.shadowY, keycap.activeLook.shadowY)
            anchors.bottomMargin: -anchors.topMargin
            glowRadius: keycap.between(keycap.restLook.shadowRadius, keycap.activeLook.shadowRadius)
            cornerRadius: keycap.restLook.cornerRadius + glowRadius
            color: keycap.mix(keycap.restLook.shadowColor, keycap.activeLook.shadowColor)
        }
        GlassSurface {
            anchors.fill: parent
            cornerRadius: keycap.restLook.cornerRadius
            tint: keycap.between(keycap.restLook.glassTint, keycap.activeLook.glassTint)
            material: keycap.material

            Item {
                width: cap.width
                height: cap.height

                ContinuousRectangle {
                    anchors.fill: parent
                    radius: keycap.restLook.cornerRadius
                    color: keycap.mix(keycap.restLook.fill, keycap.activeLook.fill)
                }
                Column {
                    anchors.centerIn: parent
                    spacing: keycap.restLook.spacing

                    Text {
                        objectName: "keycapGlyph"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, cap.width - 8)
                        horizontalAlignment: Text.AlignHCenter
                        fontSizeMode: Text.HorizontalFit
                        minimumPointSize: 6
                        text: keycap.restLook.glyph
                        color: keycap.mix(keycap.restLook.foreground, keycap.activeLook.foreground)
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(keycap.restLook.glyphSize)
                        font.weight: Font.DemiBold
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "keycapWord"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: keycap.restLook.word
                        color: keycap.mix(keycap.restLook.foreground, keycap.activeLook.foreground)
                        font.family: Fonts.defaultFamily
                        font.pointSize: Fonts.points(keycap.restLook.wordSize)
                        font.weight: Font.DemiBold
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
