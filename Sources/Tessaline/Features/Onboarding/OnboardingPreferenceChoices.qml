import QtQuick
import Tessaline.Kit
import Tessaline.Motion
import Tessaline.Onboarding

// The choice grid of the occupation, music-service and favourite-sports
// stages: 3 columns (1 for music), 12 apart, at most 660 wide; each choice a
// capsule button (the music service's icon, the label shrinking to 80 %
// before it is cut, a check circle) in the full-screen style, prominent when
// selected or on a light stage. Every tap is saved through the account
// store; what is selected is read back from it.
Item {
    id: grid

    property string stage
    property OnboardingAccount account
    property bool darkBackground: true
    readonly property var look: OnboardingStyle.preferences
    readonly property int columns: model.columns

    implicitWidth: look.maximumWidth
    implicitHeight: flow.implicitHeight
    width: parent ? Math.min(look.maximumWidth, parent.width) : look.maximumWidth

    OnboardingPreferenceChoicesModel {
        id: model
        account: grid.account
        stage: grid.stage
    }

    Grid {
        id: flow
        width: parent.width
        columns: grid.columns
        columnSpacing: grid.look.gap
        rowSpacing: grid.look.gap
        readonly property real cellWidth: Math.max(grid.look.minimumColumn,
                                                   (width - (columns - 1) * columnSpacing) / columns)
        // One button per choice for as long as the stage shows; a change of
        // the stored choices updates the buttons rather than making new ones.
        Repeater {
            model: model.choices.length
            delegate: PresetTwoGlassButtonStyle {
                id: choice
                required property int index
                readonly property var modelData: model.choices[index]
                objectName: "choice-" + modelData.value
                width: flow.cellWidth
                height: grid.look.height
                selected: modelData.selected
                prominent: modelData.selected || !grid.darkBackground
                changeDuration: ReduceMotion.enabled ? 0 : grid.look.animation
                Accessible.role: Accessible.CheckBox
                Accessible.name: modelData.label
                Accessible.checked: modelData.selected
                onClicked: model.choose(modelData.value)

                contentItem: Item {
                    Row {
                        x: grid.look.padding
                        width: parent.width - 2 * grid.look.padding
                        height: parent.height
                        spacing: grid.look.rowSpacing
                        Item {
                            visible: model.showsIcons
                            width: grid.look.iconSize
                            height: grid.look.iconSize
                            anchors.verticalCenter: parent.verticalCenter
                            Accessible.ignored: true
                            ContinuousRectangle {
                                anchors.fill: parent
                                radius: grid.look.iconRadius
                                color: Qt.rgba(1, 1, 1, 0.9)
                                visible: icon.status !== Image.Ready
                            }
                            Image {
                                id: icon
                                objectName: "musicIcon"
                                anchors.fill: parent
                                source: choice.modelData.icon
                                fillMode: Image.PreserveAspectCrop
                                smooth: true
                            }
                            Text {
                                objectName: "musicNote"
                                anchors.fill: parent
                                anchors.margins: grid.look.iconFallbackPadding
                                visible: icon.status !== Image.Ready
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                text: Symbols.glyph(grid.look.fallbackSymbol)
                                font.family: Symbols.family
                                fontSizeMode: Text.Fit
                                font.pixelSize: grid.look.iconSize
                                color: OnboardingStyle.ink
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - check.width - parent.spacing
                                   - (model.showsIcons ? grid.look.iconSize + parent.spacing : 0)
                            text: choice.modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            fontSizeMode: Text.HorizontalFit
                            minimumPointSize: Fonts.points(grid.look.labelSize * grid.look.minimumScale)
                            color: choice.textColor
                            font.family: Fonts.roundedFamily
                            font.pointSize: Fonts.points(grid.look.labelSize)
                        }
                        Text {
                            id: check
                            objectName: "choiceCheck"
                            anchors.verticalCenter: parent.verticalCenter
                            text: Symbols.glyph(choice.modelData.selected ? grid.look.selectedSymbol
                                                                          : grid.look.unselectedSymbol)
                            font.family: Symbols.family
                            font.pixelSize: grid.look.checkSize
                            color: choice.textColor
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
