#include "Drawing/RasterItem.h"

#include "Drawing/ReduceMotion.h"
#include "Drawing/Timeline.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

namespace Tessaline {

RasterItem::RasterItem(QQuickItem *parent)
    : QQuickItem(parent), m_ticker(new FrameTicker([this] { onFrame(); }, this))
{
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    m_time = referenceSeconds(QDateTime::currentDateTimeUtc());
    connect(ReduceMotion::shared(), &ReduceMotion::changed, this, &RasterItem::sharedReduceMotionChanged);
}

RasterItem::~RasterItem() = default;

bool RasterItem::reduceMotion() const
{
    return m_reduceMotionSet ? m_reduceMotion : ReduceMotion::shared()->enabled();
}

void RasterItem::setReduceMotion(bool reduceMotion)
{
    const bool before = this->reduceMotion();
    m_reduceMotionSet = true;
    m_reduceMotion = reduceMotion;
    if (before != reduceMotion) {
        Q_EMIT reduceMotionChanged();
        reduceMotionDidChange();
        updateTimeline();
        repaint();
    }
}

void RasterItem::resetReduceMotion()
{
    const bool before = reduceMotion();
    m_reduceMotionSet = false;
    if (before != reduceMotion()) {
        Q_EMIT reduceMotionChanged();
        reduceMotionDidChange();
        updateTimeline();
        repaint();
    }
}

void RasterItem::sharedReduceMotionChanged()
{
    if (m_reduceMotionSet)
        return;
    Q_EMIT reduceMotionChanged();
    reduceMotionDidChange();
    updateTimeline();
    repaint();
}

void RasterItem::setTime(double time)
{
    if (m_time == time)
        return;
    m_time = time;
    Q_EMIT timeChanged();
    timeAdvanced();
}

void RasterItem::setLive(bool live)
{
    if (m_live == live)
        return;
    m_live = live;
    Q_EMIT liveChanged();
    updateTimeline();
}

bool RasterItem::animating() const
{
    return m_ticker->state() == QAbstractAnimation::Running;
}

double RasterItem::now() const
{
    return m_live ? referenceSeconds(QDateTime::currentDateTimeUtc()) : m_time;
}

QRectF RasterItem::paintRect() const
{
    const double margin = bleed();
    return QRectF(0, 0, width(), height()).adjusted(-margin, -margin, margin, margin);
}

QImage RasterItem::renderImage(qreal devicePixelRatio) const
{
    if (!(width() > 0) || !(height() > 0))
        return {};
    const QRectF area = paintRect();
    QImage image(QSize(int(std::ceil(area.width() * devicePixelRatio)), int(std::ceil(area.height() * devicePixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(-area.topLeft());
    paint(painter);
    return image;
}

void RasterItem::repaint()
{
    // An item that is only ever seen on the screen is drawn once it shows
    // again (itemChange): drawing it while hidden would be work nobody sees,
    // done again at every size it passes through while its parent animates.
    // Others may be hidden sources of an effect (a mask), drawn all the same.
    if (!m_drawnWhileHidden && !isVisible())
        return;
    polish();
    update();
}

void RasterItem::updateTimeline()
{
    const bool run = m_live && m_appeared && isVisible() && window() && wantsFrames();
    const bool running = animating();
    if (run == running)
        return;
    if (run) {
        m_lastFrame = -1e300;
        m_ticker->start();
    } else {
        m_ticker->stop();
    }
    Q_EMIT animatingChanged();
}

void RasterItem::onFrame()
{
    if (!m_live)
        return;
    const double current = now();
    if (!timelineFrameDue(current, m_lastFrame, minimumFrameInterval()))
        return;
    m_lastFrame = current;
    m_time = current;
    Q_EMIT timeChanged();
    timeAdvanced();
    if (!wantsFrames())
        updateTimeline();
}

void RasterItem::componentComplete()
{
    QQuickItem::componentComplete();
    m_appeared = true;
    appeared();
    updateTimeline();
    repaint();
}

void RasterItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        repaint();
}

void RasterItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged) {
        updateTimeline();
        repaint();
    } else if (change == ItemDevicePixelRatioHasChanged) {
        repaint();
    }
}

void RasterItem::updatePolish()
{
    if (!m_drawnWhileHidden && !isVisible())
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    m_image = renderImage(ratio);
    m_imageRect = paintRect();
    m_imageChanged = true;
}

QSGNode *RasterItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    if (m_image.isNull()) {
        delete oldNode;
        m_imageChanged = false;
        return nullptr;
    }
    auto *node = static_cast<QSGImageNode *>(oldNode);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        node->setTexture(window()->createTextureFromImage(m_image, QQuickWindow::TextureHasAlphaChannel));
        m_imageChanged = false;
    }
    node->setRect(m_imageRect);
    return node;
}

} // namespace Tessaline
