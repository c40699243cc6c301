import QtQuick
import Tessaline.Onboarding

// Two fixed columns side by side, centred on each other vertically: the
// leading one 470 wide with its content at the leading edge, the trailing
// one 400 wide with its content centred, 78 apart, 82 of padding on the
// left and right. The columns never shrink: the layout is 1112 wide
// whatever its container.
Item {
    id: layout

    readonly property var look: OnboardingStyle.split
    property Component leading
    property Component trailing

    implicitWidth: look.requiredWidth
    implicitHeight: Math.max(leadingColumn.height, trailingColumn.height)
    width: implicitWidth

    Item {
        id: leadingColumn
        objectName: "leadingColumn"
        x: layout.look.padding
        y: (layout.height - height) / 2
        width: layout.look.leading
        height: leadingContent.height
        Loader { id: leadingContent; sourceComponent: layout.leading }
    }
    Item {
        id: trailingColumn
        objectName: "trailingColumn"
        x: layout.look.padding + layout.look.leading + layout.look.spacing
        y: (layout.height - height) / 2
        width: layout.look.trailing
        height: trailingContent.height
        Loader {
            id: trailingContent
            x: (trailingColumn.width - width) / 2
            sourceComponent: layout.trailing
        }
    }
}
