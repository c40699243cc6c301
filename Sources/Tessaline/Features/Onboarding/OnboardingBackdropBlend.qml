import QtQuick
import Qt5Compat.GraphicalEffects

// Draws `source` (an item kept invisible by its owner) blended in `mode`
// ("multiply", "screen", …) onto what `backdrop` draws under this item's
// area. Qt Quick cannot read the pixels beneath an item, so the blend takes
// them from a live copy of `backdrop`; the copied area follows this item
// wherever it moves: a change of position, size, scale, rotation or
// transform of this item or of any item above it (or above the backdrop),
// and a change of parents, maps the area again.
Item {
    id: blend

    property Item source: null
    property Item backdrop: null
    property string mode: "multiply"
    // The area of `backdrop` under this item, in the backdrop's coordinates.
    readonly property rect backdropRect: tracking.area

    ShaderEffectSource {
        id: beneath
        anchors.fill: parent
        visible: false
        sourceItem: blend.backdrop
        sourceRect: tracking.area
        live: true
    }
    ShaderEffectSource {
        id: above
        anchors.fill: parent
        visible: false
        sourceItem: blend.source
        live: true
    }
    Blend {
        anchors.fill: parent
        visible: !!blend.backdrop && !!blend.source
        source: beneath
        foregroundSource: above
        mode: blend.mode
    }

    onBackdropChanged: tracking.follow()
    onWidthChanged: tracking.remap()
    onHeightChanged: tracking.remap()
    Component.onCompleted: tracking.follow()
    Component.onDestruction: tracking.release()

    QtObject {
        id: tracking

        property rect area: Qt.rect(0, 0, 0, 0)
        // [{target, signal}] this item listens to.
        property var links: []

        function remap() {
            const wanted = blend.backdrop && blend.width > 0 && blend.height > 0
                ? blend.mapToItem(blend.backdrop, 0, 0, blend.width, blend.height) : Qt.rect(0, 0, 0, 0)
            if (wanted.x !== area.x || wanted.y !== area.y || wanted.width !== area.width
                    || wanted.height !== area.height)
                area = wanted
        }
        function listen(made, target, signalName, handler) {
            const signal = target[signalName]
            if (!signal || typeof signal.connect !== "function")
                return
            signal.connect(handler)
            made.push({signal: signal, handler: handler})
        }
        function release() {
            for (const link of links)
                link.signal.disconnect(link.handler)
            links = []
        }
        function follow() {
            release()
            const made = []
            const chain = []
            for (let item = blend; item; item = item.parent)
                chain.push(item)
            for (let item = blend.backdrop; item; item = item.parent)
                if (chain.indexOf(item) < 0)
                    chain.push(item)
            for (const item of chain) {
                for (const name of ["xChanged", "yChanged", "scaleChanged", "rotationChanged",
                                    "transformOriginChanged"])
                    listen(made, item, name, remap)
                if (item !== blend && item !== blend.backdrop) {
                    listen(made, item, "widthChanged", remap)
                    listen(made, item, "heightChanged", remap)
                }
                listen(made, item, "parentChanged", follow)
                const transforms = item.transform || []
                for (let index = 0; index < transforms.length; ++index)
                    for (const name of ["xChanged", "yChanged", "xScaleChanged", "yScaleChanged", "angleChanged",
                                        "originChanged", "matrixChanged"])
                        listen(made, transforms[index], name, remap)
            }
            links = made
            remap()
        }
    }
}
