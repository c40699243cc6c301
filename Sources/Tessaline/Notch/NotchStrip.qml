import QtQuick

// One strip of the closed notch: a left and a right flank view, each centred
// in a box of the flank width that stands `inset` in from the strip's side,
// vertically centred in the strip. The boxes keep their width; a wider
// notch moves them out. A tappable strip takes taps on either flank view's
// whole frame.
Item {
    id: strip

    property real boxWidth: 56
    property real inset: 10
    property Component leftFlank
    property Component rightFlank
    property bool tappable: false
    signal tapped()

    Item {
        x: strip.inset
        width: strip.boxWidth
        height: strip.height

        Loader {
            anchors.centerIn: parent
            sourceComponent: strip.leftFlank
            TapHandler {
                enabled: strip.tappable
                // The flank takes the tap for itself, not the notch under it.
                gesturePolicy: TapHandler.WithinBounds
                onTapped: strip.tapped()
            }
        }
    }

    Item {
        x: strip.width - strip.inset - strip.boxWidth
        width: strip.boxWidth
        height: strip.height

        Loader {
            anchors.centerIn: parent
            sourceComponent: strip.rightFlank
            TapHandler {
                enabled: strip.tappable
                // The flank takes the tap for itself, not the notch under it.
                gesturePolicy: TapHandler.WithinBounds
                onTapped: strip.tapped()
            }
        }
    }
}
