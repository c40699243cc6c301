import QtQuick
import QtQuick.Controls as Controls
import Qt5Compat.GraphicalEffects
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Conversation

// The generated picture in the answer: it develops like a photograph when it
// first shows (faint and blurred, sharp 0.9 s later), can be dragged out of
// the notch, and a round button in its corner saves it into the Downloads
// folder, showing a check mark once it did. Bytes that are no picture take
// no room.
Item {
    id: view

    required property ConversationViewState viewState
    property bool developed: false
    property bool saved: false
    property real develop: developed ? 1 : 0

    implicitWidth: picture.fittedSize.width
    implicitHeight: picture.fittedSize.height
    visible: picture.decoded

    Behavior on develop { NumberAnimation { duration: 900; easing: NotchAnim.easeOut } }

    Item {
        id: frame
        anchors.fill: parent
        opacity: 0.35 + 0.65 * view.develop
        layer.enabled: true
        layer.effect: OpacityMask { maskSource: shape }

        GeneratedPicture {
            id: picture
            objectName: "generatedPicture"
            anchors.fill: parent
            data: view.viewState.resultImage
            // The blur is a layer only while the picture develops.
            layer.enabled: view.develop < 1
            layer.effect: FastBlur { radius: 32 * (1 - view.develop) }
        }
    }
    ContinuousRectangle {
        id: shape
        anchors.fill: parent
        radius: 12
        visible: false
    }
    MouseArea {
        anchors.fill: parent
        property point pressedAt
        onPressed: (mouse) => pressedAt = Qt.point(mouse.x, mouse.y)
        onPositionChanged: (mouse) => {
            if (Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) > 6)
                view.viewState.dragResultImage(picture)
        }
    }
    NotchGlassIconButtonStyle {
        objectName: "saveImage"
        anchors { right: parent.right; bottom: parent.bottom; margins: 5 }
        opacity: view.develop
        onClicked: {
            if (view.viewState.saveResultImage())
                view.saved = true
        }
        Controls.ToolTip.visible: hovered
        Controls.ToolTip.text: view.saved ? qsTr("Saved to Downloads") : qsTr("Save to Downloads")
        Text {
            anchors.centerIn: parent
            text: Symbols.glyph(view.saved ? "checkmark" : "square.and.arrow.down")
            color: "white"
            font.family: Symbols.family
            font.pointSize: Fonts.points(10)
            font.weight: Font.DemiBold
        }
    }

    Component.onCompleted: developed = true
}
