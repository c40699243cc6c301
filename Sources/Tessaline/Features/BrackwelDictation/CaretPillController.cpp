#include "Tessaline/Features/BrackwelDictation/CaretPillController.h"

#include "Platform/DesktopWindows.h"
#include "Platform/DisplayProbe.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/BrackwelDictation/CaretPillView.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cmath>

TESSALINE_LOGGING_CATEGORY(lcCaretPill, "CaretPill")

namespace Tessaline {

namespace {

const QUrl pillSource(QStringLiteral("qrc:/qt/qml/Tessaline/BrackwelDictation/DictationCaretPill.qml"));

} // namespace

CaretPillController::CaretPillController(Services services, QObject *parent)
    : QObject(parent), m_services(services)
{
}

CaretPillController::~CaretPillController()
{
    hide();
}

bool CaretPillController::isWorking() const
{
    return m_panel && m_panel->rootObject() && m_panel->rootObject()->property("isWorking").toBool();
}

bool CaretPillController::show(qint64 pid, const QString &text)
{
    const std::optional<CaretLocator::Anchor> anchor = m_services.locator.anchor(pid);
    if (!anchor) {
        hide();
        return false;
    }
    m_pid = pid;
    m_lastAnchor = anchor;
    if (!m_panel)
        createPanel();
    update(text);
    position(*anchor);
    m_panel->show();
    m_panel->raise();
    m_services.windows.keepAbove(m_panel->winId());
    startFollowing();
    return true;
}

void CaretPillController::createPanel()
{
    m_panel = std::make_unique<QQuickView>();
    m_panel->setTitle(QStringLiteral("Tessaline Dictation"));
    // A window the window manager leaves alone: it never becomes the active
    // window and is placed exactly where the caret asks.
    m_panel->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint
                      | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    QSurfaceFormat surface = m_panel->format();
    surface.setAlphaBufferSize(8);
    m_panel->setFormat(surface);
    m_panel->setColor(Qt::transparent);
    m_panel->setResizeMode(QQuickView::SizeRootObjectToView);
    m_panel->setInitialProperties({{QStringLiteral("text"), QString()}, {QStringLiteral("isWorking"), false}});
    m_panel->setSource(pillSource);
    for (const QQmlError &error : m_panel->errors())
        TESSALINE_LOG_ERROR(lcCaretPill, "the caret pill's view did not load: %1", error.toString());
    m_panel->create();
    // Every click goes through to the application below.
    m_services.windows.setInputRegion(*m_panel, QRectF());
}

void CaretPillController::update(const QString &text)
{
    m_text = text;
    if (!m_panel)
        return;
    if (QQuickItem *root = m_panel->rootObject())
        root->setProperty("text", text);
    resizePanel();
    if (m_lastAnchor)
        position(*m_lastAnchor);
}

void CaretPillController::resizePanel()
{
    const QSizeF pill = CaretPillView::layout(m_text).pillSize;
    if (!(pill.width() > 0) || !(pill.height() > 0))
        return;
    const double margin = CaretPillView::windowMargin();
    m_panel->resize(int(std::ceil(pill.width() + 2 * margin)), int(std::ceil(pill.height() + 2 * margin)));
    if (m_pillFrame)
        m_pillFrame->setSize(pill);
}

void CaretPillController::position(const CaretLocator::Anchor &anchor)
{
    if (!m_panel)
        return;
    const QSizeF pill = CaretPillView::layout(m_text).pillSize;
    if (!(pill.width() > 0))
        return;
    const std::vector<Platform::DisplayInfo> screens = m_services.displays.displays();
    QRectF visible;
    if (const std::optional<Platform::DisplayInfo> screen = CaretLocator::screenContaining(anchor.rect, screens))
        visible = QRectF(screen->availableGeometry);
    else if (!screens.empty())
        visible = QRectF(screens.front().availableGeometry);
    const QPointF origin = anchor.isFallback ? CaretPillPlacement::fallbackOrigin(pill, anchor.rect, visible)
                                             : CaretPillPlacement::origin(pill, anchor.rect, anchor.isCaret, visible);
    const QPointF corner(std::round(origin.x()), std::round(origin.y()));
    m_pillFrame = QRectF(corner, pill);
    const double margin = CaretPillView::windowMargin();
    m_panel->setPosition(QPoint(int(corner.x() - margin), int(corner.y() - margin)));
}

void CaretPillController::startFollowing()
{
    if (m_following)
        return;
    m_following = true;
    follow(QPointer(this), m_services.clock, ++m_followGeneration);
}

void CaretPillController::stopFollowing()
{
    m_following = false;
    ++m_followGeneration;
}

QCoro::Task<void> CaretPillController::follow(QPointer<CaretPillController> self, Clock &clock,
                                              std::uint64_t generation)
{
    while (true) {
        co_await clock.sleep(followInterval, self.data());
        if (!self || self->m_followGeneration != generation || !self->m_pid)
            co_return;
        const std::optional<CaretLocator::Anchor> anchor = self->m_services.locator.anchor(*self->m_pid);
        if (!anchor) {
            // The application left the front, or access went away.
            self->hide();
            co_return;
        }
        if (!self->m_lastAnchor || *anchor != *self->m_lastAnchor) {
            self->m_lastAnchor = anchor;
            self->position(*anchor);
        }
    }
}

void CaretPillController::setWorking()
{
    if (!m_panel)
        return;
    if (QQuickItem *root = m_panel->rootObject())
        root->setProperty("isWorking", true);
    stopFollowing();
    m_workingTimeout.cancel();
    m_workingTimeout = m_services.clock.schedule(workingTimeout, this, [this] { hide(); });
}

void CaretPillController::hide()
{
    stopFollowing();
    m_workingTimeout.cancel();
    if (m_panel) {
        m_services.windows.stopKeepingAbove(m_panel->winId());
        m_panel->hide();
        m_panel.reset();
    }
    m_pid.reset();
    m_lastAnchor.reset();
    m_pillFrame.reset();
}

} // namespace Tessaline
