import QtQuick
import Qt5Compat.GraphicalEffects
import Tessaline.Kit

// A symbol filled with the wave gradient, leading edge to trailing edge,
// centred in its frame.
Item {
    id: symbol

    property string name
    property real pixelSize: 11
    property int weight: Font.DemiBold

    Text {
        id: glyph

        anchors.centerIn: parent
        visible: false
        text: Symbols.glyph(symbol.name)
        font.family: Symbols.family
        font.pointSize: Fonts.points(symbol.pixelSize)
        font.weight: symbol.weight
        color: "white"
    }

    LinearGradient {
        anchors.fill: glyph
        source: glyph
        start: Qt.point(0, glyph.height / 2)
        end: Qt.point(glyph.width, glyph.height / 2)
        gradient: Gradient {
            GradientStop { position: WaveStyle.gradient[0].position; color: WaveStyle.gradient[0].color }
            GradientStop { position: WaveStyle.gradient[1].position; color: WaveStyle.gradient[1].color }
            GradientStop { position: WaveStyle.gradient[2].position; color: WaveStyle.gradient[2].color }
            GradientStop { position: WaveStyle.gradient[3].position; color: WaveStyle.gradient[3].color }
        }
    }
}
