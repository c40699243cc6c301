#include "Tessaline/Features/ScreenAwareness/ScreenGlowController.h"

#include "Drawing/Raster.h"
#include "Drawing/ReduceMotion.h"
#include "Platform/DesktopWindows.h"
#include "Platform/DisplayProbe.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/ScreenAwareness/OverlayWindow.h"
#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPropertyAnimation>

TESSALINE_LOGGING_CATEGORY(lcScreenGlow, "ScreenGlow")

namespace Tessaline {

namespace {

constexpr double outlineInset = 2;
constexpr double outlineCorner = 20;

} // namespace

ScreenGlowLayer::ScreenGlowLayer(Style style, QQuickItem *parent) : RasterItem(parent), m_style(std::move(style)) {}

QPainterPath ScreenGlowLayer::outline(QSizeF size)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(), size).adjusted(outlineInset, outlineInset, -outlineInset, -outlineInset),
                        outlineCorner, outlineCorner);
    return path;
}

double ScreenGlowLayer::bleed() const
{
    return 0;
}

void ScreenGlowLayer::paint(QPainter &painter) const
{
    const QSizeF size(width(), height());
    const QPainterPath path = outline(size);
    if (m_style.shadowColor) {
        // The shadow is cast by a band of the line's width along the outline.
        QPainterPathStroker stroker;
        stroker.setWidth(m_style.lineWidth);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        stroker.setMiterLimit(1);
        const QPainterPath band = stroker.createStroke(path);
        QImage caster = Raster::layer(size, painter.device()->devicePixelRatioF());
        {
            QPainter p(&caster);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(band, Qt::black);
        }
        painter.drawImage(QPointF(), Raster::shadow(caster, *m_style.shadowColor, m_style.shadowRadius));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_style.stroke, m_style.lineWidth);
    painter.strokePath(path, pen);
}

ScreenGlowBorderView::ScreenGlowBorderView(bool reduceMotion, QQuickItem *parent)
    : QQuickItem(parent),
      m_halo(new ScreenGlowLayer({cyan, haloWidth,
                                  QColor::fromRgbF(0, 1, 1, float(haloShadowOpacity)), haloShadowRadius},
                                 this)),
      m_border(new ScreenGlowLayer({systemBlue, borderWidth, std::nullopt, 0}, this))
{
    // Read once: a pulse that runs keeps running.
    if (!reduceMotion) {
        m_pulse = new QPropertyAnimation(m_halo, "opacity", this);
        m_pulse->setStartValue(pulseLow);
        m_pulse->setEndValue(pulseHigh);
        m_pulse->setDuration(pulseMilliseconds);
        m_pulse->setEasingCurve(QEasingCurve::Linear);
        m_pulse->setLoopCount(-1);
        // Reversing at each end: up, then down.
        connect(m_pulse, &QPropertyAnimation::currentLoopChanged, m_pulse, [this](int loop) {
            m_pulse->setDirection(loop % 2 ? QAbstractAnimation::Backward : QAbstractAnimation::Forward);
        });
        m_pulse->start();
    }
}

ScreenGlowBorderView::~ScreenGlowBorderView() = default;

bool ScreenGlowBorderView::isPulsing() const
{
    return m_pulse && m_pulse->state() == QAbstractAnimation::Running;
}

void ScreenGlowBorderView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Each layer covers the view; a new size draws the outlines anew, at once.
    for (QQuickItem *layer : {static_cast<QQuickItem *>(m_halo), static_cast<QQuickItem *>(m_border)}) {
        layer->setPosition(QPointF());
        layer->setSize(newGeometry.size());
    }
}

ScreenGlowController::ScreenGlowController(Platform::DisplayProbe &displays, Platform::DesktopWindows &desktop,
                                           std::function<QPointF()> pointer, QObject *parent)
    : QObject(parent), m_displays(displays), m_desktop(desktop), m_pointer(std::move(pointer))
{
}

ScreenGlowController::~ScreenGlowController()
{
    hide();
}

QWindow *ScreenGlowController::window() const
{
    return m_window.get();
}

void ScreenGlowController::show()
{
    if (m_window)
        return;
    const auto target = ScreenCaptureService::resolveTargetDisplay(m_displays.displays(), std::nullopt,
                                                                   m_pointer ? m_pointer() : QPointF());
    if (!target)
        return;
    const QRect frame = target->frame.toAlignedRect();
    m_window = std::make_unique<OverlayWindow>(m_desktop, frame);
    const QRect bounds(QPoint(), frame.size());
    m_window->setOpaqueFallbackRegion(
        QRegion(bounds).subtracted(QRegion(bounds.adjusted(fallbackBand, fallbackBand, -fallbackBand, -fallbackBand))));
    m_view = new ScreenGlowBorderView(ReduceMotion::shared()->enabled(), m_window->contentItem());
    m_view->setSize(frame.size());
    connect(m_window->contentItem(), &QQuickItem::widthChanged, m_view,
            [this] { m_view->setSize(m_window->contentItem()->size()); });
    connect(m_window->contentItem(), &QQuickItem::heightChanged, m_view,
            [this] { m_view->setSize(m_window->contentItem()->size()); });
    m_window->present();
    qCInfo(lcScreenGlow) << "screen glow shown";
}

void ScreenGlowController::hide()
{
    if (!m_window)
        return;
    m_window->hide();
    m_window.reset();
    qCInfo(lcScreenGlow) << "screen glow hidden";
}

} // namespace Tessaline
