#include "Tessaline/Features/ScreenAwareness/OverlayWindow.h"

#include "Platform/DesktopWindows.h"

#include <QEvent>

namespace Tessaline {

OverlayWindow::OverlayWindow(Platform::DesktopWindows &desktop, const QRect &frame) : m_desktop(desktop)
{
    setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
             | Qt::WindowDoesNotAcceptFocus | Qt::Tool);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setGeometry(frame);
    create();
    applyShape();
}

OverlayWindow::~OverlayWindow()
{
    if (m_keptAbove)
        m_desktop.stopKeepingAbove(winId());
}

void OverlayWindow::setOpaqueFallbackRegion(std::optional<QRegion> region)
{
    m_fallbackRegion = std::move(region);
    applyShape();
}

void OverlayWindow::present()
{
    show();
    raise();
    if (!m_keptAbove) {
        m_desktop.keepAbove(winId());
        m_keptAbove = true;
    }
}

bool OverlayWindow::event(QEvent *event)
{
    const bool handled = QQuickView::event(event);
    // Showing a window may set its shape anew.
    if (event->type() == QEvent::Show || event->type() == QEvent::Expose)
        applyShape();
    return handled;
}

void OverlayWindow::applyShape()
{
    m_desktop.setInputRegion(*this, QRectF());
    if (m_fallbackRegion && !m_desktop.isCompositing())
        m_desktop.setBoundingRegion(*this, *m_fallbackRegion);
}

} // namespace Tessaline
