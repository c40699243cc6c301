#include "Tessaline/Notch/NotchWindow.h"

#include "Platform/DesktopWindows.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Notch/NotchGeometry.h"
#include "Tessaline/Notch/NotchViewModel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

#include <utility>

TESSALINE_LOGGING_CATEGORY(lcNotchWindow, "NotchWindow")

namespace Tessaline {

namespace {
const QUrl rootViewUrl(QStringLiteral("qrc:/qt/qml/Tessaline/Notch/NotchContentView.qml"));
}

NotchWindow::NotchWindow(NotchViewModel &viewModel, const NotchEnvironment &environment,
                         NotchContentModel::Collaborators collaborators, std::function<void()> onOpenSettings,
                         QWindow *parent)
    : QQuickView(parent), m_viewModel(&viewModel), m_desktop(collaborators.desktop),
      m_content(new NotchContentModel(viewModel, environment, collaborators, {}, this)),
      m_onOpenSettings(std::move(onOpenSettings))
{
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint
             | Qt::NoDropShadowWindowHint);
    setTitle(QStringLiteral("Tessaline"));
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    resize(NotchGeometry::panelSize.toSize());
    setResizeMode(QQuickView::SizeRootObjectToView);

    engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(&viewModel)},
                          {QStringLiteral("content"), QVariant::fromValue(m_content)}});
    setSource(rootViewUrl);
    if (status() != QQuickView::Ready) {
        for (const QQmlError &error : errors())
            TESSALINE_LOG_ERROR(lcNotchWindow, "the notch view did not load: %1", error.toString());
    }
    connect(m_content, &NotchContentModel::settingsRequested, this, &NotchWindow::openSettingsFromView);
    m_content->pointerOverNotch = [this] {
        return isVisible() && NotchGeometry::contains(notchRectOnDesktop(), QPointF(QCursor::pos()));
    };

    connect(&viewModel, &NotchViewModel::drawnSizeUpdated, this, &NotchWindow::refreshMousePassThrough);
    connect(&viewModel, &NotchViewModel::closedSizeChanged, this, &NotchWindow::refreshMousePassThrough);
    connect(this, &QWindow::screenChanged, this, &NotchWindow::refreshMousePassThrough);
    connect(this, &QWindow::activeChanged, this, [this] {
        if (isActive())
            qCInfo(lcNotchWindow) << "notch panel became key";
    });
    refreshMousePassThrough();
}

NotchWindow::~NotchWindow() = default;

void NotchWindow::openSettingsFromView()
{
    if (m_onOpenSettings)
        m_onOpenSettings();
}

void NotchWindow::setNotchInteractionEnabled(bool enabled)
{
    if (m_notchInteractionEnabled == enabled)
        return;
    m_notchInteractionEnabled = enabled;
    refreshMousePassThrough();
}

bool NotchWindow::canBecomeKey() const
{
    return allowsKey ? allowsKey() : true;
}

void NotchWindow::placeOn(const QRect &screenGeometry, const QString &screenName)
{
    for (QScreen *candidate : QGuiApplication::screens())
        if (candidate->name() == screenName) {
            setScreen(candidate);
            break;
        }
    setPosition(NotchGeometry::panelOrigin(QRectF(screenGeometry)).toPoint());
}

void NotchWindow::orderFrontRegardless()
{
    show();
    raise();
}

void NotchWindow::makeKeyAndOrderFront()
{
    orderFrontRegardless();
    if (!canBecomeKey())
        return;
    const WId focus = m_desktop.inputFocus();
    if (focus != 0 && focus != winId())
        m_previousFocus = focus;
    requestActivate();
    // The desktop ignores a focus request older than its last focus change,
    // and the click that opened the notch may have moved the focus just now.
    m_desktop.setInputFocus(winId());
}

void NotchWindow::resignKey()
{
    const WId previous = std::exchange(m_previousFocus, 0);
    if (previous == 0 || !isVisible() || m_desktop.inputFocus() != winId())
        return;
    m_desktop.setInputFocus(previous);
}

void NotchWindow::orderOut()
{
    hide();
}

bool NotchWindow::canShowQuitFeedback() const
{
    const QObject *root = rootObject();
    return root && root->property("showsQuitFeedback").toBool();
}

QRectF NotchWindow::notchRect() const
{
    if (!m_viewModel)
        return {};
    return NotchGeometry::hangingRect(QRectF(QPointF(0, 0), QSizeF(size())), m_viewModel->effectiveSize());
}

QRectF NotchWindow::notchRectOnDesktop() const
{
    return notchRect().translated(position());
}

void NotchWindow::refreshMousePassThrough()
{
    if (!handle())
        return; // applied once the native window exists
    if (!m_notchInteractionEnabled || !m_viewModel) {
        m_desktop.setInputRegion(*this, QRectF());
        return;
    }
    m_desktop.setInputRegion(*this, notchRect());
}

bool NotchWindow::event(QEvent *event)
{
    const bool handled = QQuickView::event(event);
    switch (event->type()) {
    case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
            == QPlatformSurfaceEvent::SurfaceCreated)
            refreshMousePassThrough();
        break;
    case QEvent::Show:
    case QEvent::Resize:
        refreshMousePassThrough();
        break;
    default:
        break;
    }
    return handled;
}

void NotchWindow::mousePressEvent(QMouseEvent *event)
{
    // Only the drawn notch takes clicks; the input region already sends the
    // rest elsewhere, this covers a region one frame behind the shape.
    if (!m_notchInteractionEnabled || !NotchGeometry::contains(notchRect(), event->position())) {
        event->ignore();
        return;
    }
    if (event->button() == Qt::RightButton && m_viewModel && m_viewModel->stance() != NotchViewModel::Stance::open
        && onSecondaryClick && onSecondaryClick(event->globalPosition().toPoint())) {
        event->accept();
        return;
    }
    // A press on the open notch makes the panel key, as a panel that may
    // become key is made key by a click: a card's default action (Return)
    // then reaches it. The desktop returns the keyboard when the notch
    // closes (resignKey).
    if (event->button() == Qt::LeftButton && m_viewModel && m_viewModel->stance() == NotchViewModel::Stance::open
        && !isActive())
        makeKeyAndOrderFront();
    QQuickView::mousePressEvent(event);
}

} // namespace Tessaline
