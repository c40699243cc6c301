#include "Tessaline/Kit/NotchSurface.h"

#include "Tessaline/Kit/Glass.h"
#include "Tessaline/Motion/NotchAnim.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRadialGradient>

#include <cmath>

namespace Tessaline {

// Layer 5: opaque black over everything, the card backdrop included.
class NotchSurface::Cover final : public RasterItem
{
public:
    explicit Cover(QQuickItem *parent) : RasterItem(parent) {}

protected:
    void paint(QPainter &painter) const override { painter.fillRect(QRectF(0, 0, width(), height()), Qt::black); }
};

NotchSurface::Layers NotchSurface::layers(bool isOpen, Fill fill)
{
    Layers result;
    result.baseCover = (isOpen && (fill == Fill::composer || fill == Fill::glass)) ? 0 : 1;
    result.composer = fill == Fill::composer ? 1 : 0;
    result.card = fill == Fill::card ? 1 : 0;
    result.closedCover = isOpen ? 0 : 1;
    return result;
}

QColor NotchSurface::glowColor(ProactiveAccent accent)
{
    switch (accent) {
    case ProactiveAccent::yellow:
        return QColor::fromRgbF(0.85f, 0.65f, 0.18f);
    case ProactiveAccent::blue:
        break;
    }
    return QColor::fromRgbF(0.30f, 0.64f, 0.86f);
}

NotchSurface::NotchSurface(QQuickItem *parent) : RasterItem(parent), m_cover(new Cover(this))
{
    m_cover->setZ(2);
    const Layers start = layers(m_isOpen, m_fill);
    m_baseCover = {{start.baseCover, 0}, start.baseCover};
    m_composer = {{start.composer, 0}, start.composer};
    m_card = {{start.card, 0}, start.card};
    m_closedCover = {{start.closedCover, 0}, start.closedCover};
}

NotchSurface::~NotchSurface() = default;

void NotchSurface::setFlare(double flare)
{
    if (m_corners.flare == flare)
        return;
    m_corners.flare = flare;
    Q_EMIT surfaceChanged();
    repaint();
}

void NotchSurface::setBase(double base)
{
    if (m_corners.base == base)
        return;
    m_corners.base = base;
    Q_EMIT surfaceChanged();
    repaint();
}

void NotchSurface::setStripHeight(double height)
{
    if (m_stripHeight == height)
        return;
    m_stripHeight = height;
    Q_EMIT surfaceChanged();
    syncChildren();
    repaint();
}

void NotchSurface::setIsOpen(bool isOpen)
{
    if (m_isOpen == isOpen)
        return;
    m_isOpen = isOpen;
    Q_EMIT surfaceChanged();
    retarget();
}

void NotchSurface::setFill(Fill fill)
{
    if (m_fill == fill)
        return;
    m_fill = fill;
    Q_EMIT surfaceChanged();
    retarget();
}

void NotchSurface::setAccent(ProactiveAccent accent)
{
    if (m_accent == accent)
        return;
    m_accent = accent;
    Q_EMIT surfaceChanged();
    if (m_cardItem)
        m_cardItem->setProperty("accent", QVariant::fromValue(accent));
    repaint();
}

void NotchSurface::setCardBackdrop(QQmlComponent *component)
{
    if (m_cardBackdrop == component)
        return;
    if (m_cardItem)
        m_cardItem->deleteLater();
    m_cardItem = nullptr;
    m_cardBackdrop = component;
    Q_EMIT surfaceChanged();
    syncChildren();
}

NotchSurface::Layers NotchSurface::currentLayers() const
{
    const auto share = [](const Animated &a) { return std::clamp(a.state.position, 0.0, 1.0); };
    return {share(m_baseCover), share(m_composer), share(m_card), share(m_closedCover)};
}

void NotchSurface::retarget()
{
    const Layers target = layers(m_isOpen, m_fill);
    m_baseCover.target = target.baseCover;
    m_composer.target = target.composer;
    m_card.target = target.card;
    m_closedCover.target = target.closedCover;
    if (reduceMotion() || !hasAppeared()) {
        for (Animated *a : {&m_baseCover, &m_composer, &m_card, &m_closedCover})
            a->state = {a->target, 0};
    }
    m_lastStep = now();
    syncChildren();
    updateTimeline();
    repaint();
}

bool NotchSurface::wantsFrames() const
{
    for (const Animated *a : {&m_baseCover, &m_composer, &m_card, &m_closedCover}) {
        if (std::abs(a->state.position - a->target) > Spring::defaultTolerance || std::abs(a->state.velocity) > 0.01)
            return true;
    }
    return false;
}

void NotchSurface::timeAdvanced()
{
    // The solver is exact for any step, so a late frame lands where it should.
    const double dt = std::max(time() - m_lastStep, 0.0);
    m_lastStep = time();
    for (Animated *a : {&m_baseCover, &m_composer, &m_card, &m_closedCover}) {
        a->state = NotchAnim::glide().step(a->state, a->target, dt);
        if (std::abs(a->state.position - a->target) <= Spring::defaultTolerance && std::abs(a->state.velocity) <= 0.01)
            a->state = {a->target, 0};
    }
    syncChildren();
    repaint();
}

void NotchSurface::appeared()
{
    retarget();
}

void NotchSurface::reduceMotionDidChange()
{
    retarget();
}

void NotchSurface::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    RasterItem::geometryChange(newGeometry, oldGeometry);
    syncChildren();
}

void NotchSurface::syncChildren()
{
    const Layers now = currentLayers();
    m_cover->setSize(size());
    m_cover->setOpacity(now.closedCover);
    m_cover->setVisible(now.closedCover > 0);

    const bool wantCard = m_cardBackdrop && (m_fill == Fill::card || now.card > 0);
    if (wantCard && !m_cardItem) {
        QQmlContext *context = m_cardBackdrop->creationContext();
        if (!context)
            context = qmlContext(this);
        QObject *object = m_cardBackdrop->beginCreate(context);
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            item->setParent(this);
            item->setParentItem(this);
            item->setZ(1);
            item->setProperty("accent", QVariant::fromValue(m_accent));
            m_cardBackdrop->completeCreate();
            m_cardItem = item;
            Q_EMIT cardItemChanged();
        } else {
            if (object) {
                m_cardBackdrop->completeCreate();
                delete object;
            }
        }
    } else if (!wantCard && m_cardItem) {
        m_cardItem->deleteLater();
        m_cardItem = nullptr;
        Q_EMIT cardItemChanged();
    }
    if (m_cardItem) {
        const double top = std::min(m_stripHeight, height());
        m_cardItem->setPosition(QPointF(0, top));
        m_cardItem->setSize(QSizeF(width(), height() - top));
        m_cardItem->setOpacity(now.card);
    }
}

void NotchSurface::paint(QPainter &painter) const
{
    const QRectF bounds(0, 0, width(), height());
    const Layers now = currentLayers();
    // 1. Glass in the outline's shape.
    painter.fillPath(NotchOutline::path(bounds, m_corners), GlassStyle::ultraThinMaterial());
    // 2. The band and the black wash below it.
    const double band = std::clamp(m_stripHeight, 0.0, height());
    painter.fillRect(QRectF(0, 0, width(), band), Qt::black);
    if (height() > band) {
        const QRectF rest(0, band, width(), height() - band);
        QLinearGradient wash(rest.topLeft(), rest.bottomLeft());
        wash.setStops({{0, Qt::black}, {1, QColor::fromRgbF(0, 0, 0, float(washBottomOpacity))}});
        painter.fillRect(rest, wash);
    }
    // 3. Opaque black.
    if (now.baseCover > 0) {
        painter.setOpacity(now.baseCover);
        painter.fillRect(bounds, Qt::black);
        painter.setOpacity(1);
    }
    // 4. The composer glow from the bottom-trailing corner, below the band.
    if (now.composer > 0 && height() > band) {
        const QRectF area(0, band, width(), height() - band);
        QRadialGradient glow(area.bottomRight(), composerGlowRadius);
        QColor colour = glowColor(m_accent);
        colour.setAlphaF(float(composerGlowOpacity));
        glow.setStops({{0, colour}, {1, Qt::transparent}});
        painter.setOpacity(now.composer);
        painter.fillRect(area, glow);
        painter.setOpacity(1);
    }
    // The card backdrop (4) and the closed cover (5) are child items above.
}

} // namespace Tessaline
