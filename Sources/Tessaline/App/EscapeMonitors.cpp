#include "Tessaline/App/EscapeMonitors.h"

#include "Platform/GlobalInput.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

namespace Tessaline {

EscapeMonitors::EscapeMonitors(QObject *parent) : QObject(parent) {}

EscapeMonitors::~EscapeMonitors()
{
    remove();
}

void EscapeMonitors::install(Platform::GlobalInput &input, Handlers handlers)
{
    remove();
    m_handlers = std::move(handlers);
    m_global = connect(&input, &Platform::GlobalInput::keyPressed, this, [this](const Platform::KeyEvent &event) {
        // While one of our windows has the keyboard the local monitor hears
        // the same press.
        if (event.key != Qt::Key_Escape || QGuiApplication::focusWindow())
            return;
        if (m_handlers.escape)
            m_handlers.escape();
    });
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
    m_installed = true;
}

void EscapeMonitors::remove()
{
    if (!m_installed)
        return;
    disconnect(m_global);
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
    m_handlers = {};
    m_installed = false;
}

bool EscapeMonitors::eventFilter(QObject *watched, QEvent *event)
{
    // A key press reaches the window first, then the item that has the
    // focus: the window's delivery is the one press.
    if (event->type() != QEvent::KeyPress || !qobject_cast<QWindow *>(watched))
        return false;
    if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
        return false;
    if (m_handlers.silenceSpeech && m_handlers.silenceSpeech())
        return true;
    if (m_handlers.escape)
        m_handlers.escape();
    return false;
}

} // namespace Tessaline
