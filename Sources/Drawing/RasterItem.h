#pragma once

#include <QImage>
#include <QQuickItem>

#include <memory>

class QPainter;

namespace Tessaline {

class FrameTicker;

// The base of every drawn item (the kit's glows and surfaces, the thinking
// orbs, the voice visuals): a Qt Quick item whose picture is painted on the
// CPU (QPainter plus the pixel operations of Raster) and shown as one
// texture. The picture may spill `bleed()` points outside the item's frame,
// so a glow laid over a shape keeps its soft edge. An item of zero width or
// height draws nothing. Decorative: it takes no pointer events.
//
// Animated items read their time from `time`, seconds since the reference
// date (1 January 2001 UTC). While `live` (the default) and the item wants
// frames, a display timeline sets `time` from the wall clock once per frame,
// at most every minimumFrameInterval(); with `live` false the time is only
// what is set, so a test or a benchmark draws any instant it likes.
//
// `reduceMotion` follows the application's ReduceMotion switch until it is
// set; setting it to undefined follows the switch again.
class RasterItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion RESET resetReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY timeChanged)
    Q_PROPERTY(bool live READ live WRITE setLive NOTIFY liveChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
public:
    explicit RasterItem(QQuickItem *parent = nullptr);
    ~RasterItem() override;

    [[nodiscard]] bool reduceMotion() const;
    void setReduceMotion(bool reduceMotion);
    void resetReduceMotion();

    [[nodiscard]] double time() const { return m_time; }
    void setTime(double time);
    [[nodiscard]] bool live() const { return m_live; }
    void setLive(bool live);
    // Whether the display timeline runs.
    [[nodiscard]] bool animating() const;

    // The picture as the item draws it now, covering paintRect(), with
    // `devicePixelRatio` pixels a point; a null image for an empty item.
    [[nodiscard]] QImage renderImage(qreal devicePixelRatio = 1) const;
    // The part of the item's coordinates the picture covers.
    [[nodiscard]] QRectF paintRect() const;
    // The current time: the wall clock while live, else `time`.
    [[nodiscard]] double now() const;

Q_SIGNALS:
    void reduceMotionChanged();
    void timeChanged();
    void liveChanged();
    void animatingChanged();

protected:
    // Draws the picture; `painter` works in item coordinates (points).
    virtual void paint(QPainter &painter) const = 0;
    // How far the picture may reach outside the item's frame, in points.
    [[nodiscard]] virtual double bleed() const { return 0; }
    // Whether the display timeline should run now.
    [[nodiscard]] virtual bool wantsFrames() const { return false; }
    [[nodiscard]] virtual double minimumFrameInterval() const { return 0; }
    // Called when `time` moved (a frame of the timeline, or set from outside).
    virtual void timeAdvanced() { repaint(); }
    // Called once the item is complete: the moment it is first shown.
    virtual void appeared() {}
    virtual void reduceMotionDidChange() {}

    // Draws the picture again at the next frame (with
    // setDrawnWhileHidden(false), a hidden item once it shows).
    void repaint();
    // For items only ever seen on the screen, never the hidden source of an
    // effect: false leaves them undrawn while hidden.
    void setDrawnWhileHidden(bool drawn) { m_drawnWhileHidden = drawn; }
    // Starts or stops the display timeline as wantsFrames() now says.
    void updateTimeline();
    [[nodiscard]] bool hasAppeared() const { return m_appeared; }

    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;

private:
    void onFrame();
    void sharedReduceMotionChanged();

    FrameTicker *m_ticker;
    bool m_reduceMotionSet = false;
    bool m_reduceMotion = false;
    double m_time = 0;
    double m_lastFrame = -1e300;
    bool m_live = true;
    bool m_appeared = false;
    bool m_drawnWhileHidden = true;
    QImage m_image;
    QRectF m_imageRect;
    bool m_imageChanged = false;
};

} // namespace Tessaline
