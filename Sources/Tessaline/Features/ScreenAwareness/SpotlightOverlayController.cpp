#include "Tessaline/Features/ScreenAwareness/SpotlightOverlayController.h"

#include "Platform/DesktopWindows.h"
#include "Platform/GlobalInput.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/ScreenAwareness/OverlayWindow.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <algorithm>

TESSALINE_LOGGING_CATEGORY(lcSpotlight, "Spotlight")

namespace Tessaline {

namespace SpotlightLayout {

QRectF regionFrame(const QRectF &normalizedRect, QSizeF size, double inset)
{
    return {normalizedRect.x() * size.width() - inset, normalizedRect.y() * size.height() - inset,
            normalizedRect.width() * size.width() + 2 * inset, normalizedRect.height() * size.height() + 2 * inset};
}

bool showsPill(const ScreenHighlight::Region &region)
{
    return region.step || (region.label && !region.label->isEmpty());
}

QPointF pillCenter(const QRectF &frame)
{
    return {frame.center().x(), std::max(frame.top() - pillGap, pillTopMargin)};
}

} // namespace SpotlightLayout

SpotlightDimLayer::SpotlightDimLayer(QQuickItem *parent) : RasterItem(parent)
{
    setLive(false);
}

void SpotlightDimLayer::setCutouts(const QVariantList &cutouts)
{
    if (m_cutouts == cutouts)
        return;
    m_cutouts = cutouts;
    Q_EMIT cutoutsChanged();
    repaint();
}

void SpotlightDimLayer::paint(QPainter &painter) const
{
    painter.fillRect(QRectF(0, 0, width(), height()), QColor::fromRgbF(0, 0, 0, float(SpotlightLayout::dimOpacity)));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    for (const QVariant &cutout : m_cutouts) {
        QPainterPath shape;
        shape.addRoundedRect(cutout.toRectF(), SpotlightLayout::cornerRadius, SpotlightLayout::cornerRadius);
        painter.fillPath(shape, Qt::black);
    }
}

SpotlightOverlayController::SpotlightOverlayController(Services services, QObject *parent)
    : QObject(parent), m_services(services)
{
}

SpotlightOverlayController::~SpotlightOverlayController()
{
    dismiss();
}

QVariantList SpotlightOverlayController::regions() const
{
    QVariantList list;
    if (!m_highlight)
        return list;
    const QSizeF size = m_highlight->displayFrame.size();
    for (const ScreenHighlight::Region &region : m_highlight->regions) {
        const QRectF frame = SpotlightLayout::regionFrame(region.normalizedRect, size);
        list << QVariantMap{
            {QStringLiteral("frame"), frame},
            {QStringLiteral("hasPill"), SpotlightLayout::showsPill(region)},
            {QStringLiteral("pillCenter"), SpotlightLayout::pillCenter(frame)},
            {QStringLiteral("step"), region.step.value_or(-1)},
            {QStringLiteral("label"), region.label.value_or(QString())},
        };
    }
    return list;
}

void SpotlightOverlayController::show(const ScreenHighlight &highlight, Duration duration)
{
    dismiss();
    m_highlight = highlight;
    Q_EMIT highlightChanged();
    m_window = std::make_unique<OverlayWindow>(m_services.desktop, highlight.displayFrame.toAlignedRect());
    m_window->setInitialProperties({{QStringLiteral("spotlight"), QVariant::fromValue(this)}});
    m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tessaline/ScreenAwareness/SpotlightView.qml")));
    if (m_window->status() == QQuickView::Error)
        qCWarning(lcSpotlight) << "spotlight view:" << m_window->errors();
    m_window->present();
    if (onWindowShown)
        onWindowShown();
    installEscapeMonitor();
    qCInfo(lcSpotlight) << "spotlight shown with" << highlight.regions.size() << "regions";
    QPointer<SpotlightOverlayController> self = this;
    m_dismissal = m_services.clock.schedule(std::max(duration, Duration::zero()), this, [self] {
        if (self)
            self->dismiss();
    });
}

void SpotlightOverlayController::dismiss()
{
    removeEscapeMonitor();
    m_dismissal.cancel();
    m_fadeEnd.cancel();
    const bool wasFading = fading();
    m_fadeSeconds.reset();
    if (m_window) {
        m_window->hide();
        m_window.reset();
        qCInfo(lcSpotlight) << "spotlight removed";
    }
    if (m_highlight) {
        m_highlight.reset();
        Q_EMIT highlightChanged();
    }
    if (wasFading)
        Q_EMIT fadingChanged();
}

void SpotlightOverlayController::fadeOut(Duration duration)
{
    if (!m_window)
        return;
    removeEscapeMonitor();
    m_dismissal.cancel();
    m_fadeSeconds = toSeconds(std::max(duration, Duration::zero()));
    Q_EMIT fadingChanged();
    // The end of this fade removes this window only: a spotlight shown
    // meanwhile stays.
    QPointer<OverlayWindow> faded = m_window.get();
    QPointer<SpotlightOverlayController> self = this;
    m_fadeEnd = m_services.clock.schedule(std::max(duration, Duration::zero()), this, [self, faded] {
        if (self && faded && self->m_window.get() == faded.data())
            self->dismiss();
    });
}

void SpotlightOverlayController::installEscapeMonitor()
{
    if (!m_services.input || m_escape)
        return;
    m_escape = connect(m_services.input, &Platform::GlobalInput::keyPressed, this,
                       [this](const Platform::KeyEvent &event) {
                           if (event.key != Qt::Key_Escape)
                               return;
                           // After the event: the key reaches its application
                           // as it would without us.
                           QMetaObject::invokeMethod(this, &SpotlightOverlayController::dismiss, Qt::QueuedConnection);
                       });
}

void SpotlightOverlayController::removeEscapeMonitor()
{
    if (m_escape)
        disconnect(m_escape);
    m_escape = {};
}

} // namespace Tessaline
