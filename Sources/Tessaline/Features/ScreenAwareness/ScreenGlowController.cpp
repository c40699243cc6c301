#include "Tessaline/Features/ScreenAwareness/ScreenGlowController.h"

#include "Platform/DesktopWindows.h"
#include "Platform/DisplayProbe.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRasterWindow>

TESSALINE_LOGGING_CATEGORY(lcScreenGlow, "ScreenGlow")

namespace Tessaline {

void ScreenGlowBorderView::paint(QPainter &painter) const
{
    const QRect bounds(QPoint(), m_size);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bounds, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Each edge: the bright line, then a glow that fades to nothing.
    const auto edge = [&](QRect band, QPointF from, QPointF to) {
        QLinearGradient gradient(from, to);
        QColor bright = color;
        QColor soft = color;
        soft.setAlphaF(0.55f);
        QColor none = color;
        none.setAlphaF(0);
        const double line = double(lineWidth) / ringWidth;
        gradient.setColorAt(0, bright);
        gradient.setColorAt(line, bright);
        gradient.setColorAt(line + 0.01, soft);
        gradient.setColorAt(1, none);
        painter.fillRect(band, gradient);
    };
    const int w = m_size.width();
    const int h = m_size.height();
    const int r = ringWidth;
    edge(QRect(0, 0, w, r), QPointF(0, 0), QPointF(0, r));
    edge(QRect(0, h - r, w, r), QPointF(0, h), QPointF(0, h - r));
    edge(QRect(0, r, r, h - 2 * r), QPointF(0, 0), QPointF(r, 0));
    edge(QRect(w - r, r, r, h - 2 * r), QPointF(w, 0), QPointF(w - r, 0));
}

QRegion ScreenGlowBorderView::ringRegion() const
{
    const QRect bounds(QPoint(), m_size);
    return QRegion(bounds).subtracted(QRegion(bounds.adjusted(ringWidth, ringWidth, -ringWidth, -ringWidth)));
}

// The glow's window: drawn by its border view, never taking input.
class ScreenGlowController::Window final : public QRasterWindow
{
public:
    Window(const QRect &frame, Platform::DesktopWindows &desktop) : m_view(frame.size()), m_desktop(desktop)
    {
        setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
                 | Qt::WindowDoesNotAcceptFocus | Qt::Tool);
        QSurfaceFormat format = this->format();
        format.setAlphaBufferSize(8);
        setFormat(format);
        setGeometry(frame);
        create();
        applyShape();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_view.paint(painter);
    }

    bool event(QEvent *event) override
    {
        const bool handled = QRasterWindow::event(event);
        // Showing a window may set its shape anew.
        if (event->type() == QEvent::Show || event->type() == QEvent::Expose)
            applyShape();
        return handled;
    }

private:
    void applyShape()
    {
        m_desktop.setInputRegion(*this, QRectF());
        // Without a compositor the transparent inside would show black.
        if (!m_desktop.isCompositing())
            m_desktop.setBoundingRegion(*this, m_view.ringRegion());
    }

    ScreenGlowBorderView m_view;
    Platform::DesktopWindows &m_desktop;
};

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
    m_window = std::make_unique<Window>(target->frame, m_desktop);
    m_window->setGeometry(target->frame);
    m_window->show();
    m_window->raise();
    m_desktop.keepAbove(m_window->winId());
    qCInfo(lcScreenGlow) << "screen glow shown on" << target->displayID;
}

void ScreenGlowController::hide()
{
    if (!m_window)
        return;
    m_desktop.stopKeepingAbove(m_window->winId());
    m_window->hide();
    m_window.reset();
    qCInfo(lcScreenGlow) << "screen glow hidden";
}

} // namespace Tessaline
