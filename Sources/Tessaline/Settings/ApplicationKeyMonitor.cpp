#include "Tessaline/Settings/ApplicationKeyMonitor.h"

#include <QGuiApplication>

namespace Tessaline {

ApplicationKeyMonitor::ApplicationKeyMonitor(QObject *parent) : QObject(parent) {}

ApplicationKeyMonitor::~ApplicationKeyMonitor()
{
    remove();
}

bool ApplicationKeyMonitor::applicationHasKeyboard()
{
    return QGuiApplication::focusWindow() != nullptr;
}

void ApplicationKeyMonitor::install(Platform::GlobalInput &input, Handlers handlers)
{
    remove();
    auto shared = std::make_shared<Handlers>(std::move(handlers));
    m_connections << connect(&input, &Platform::GlobalInput::keyPressed, this,
                             [shared](const Platform::KeyEvent &event) {
                                 if (!event.modifier && shared->keyDown && applicationHasKeyboard())
                                     shared->keyDown(event);
                             });
    m_connections << connect(&input, &Platform::GlobalInput::keyReleased, this,
                             [shared](const Platform::KeyEvent &event) {
                                 if (!event.modifier && shared->keyUp && applicationHasKeyboard())
                                     shared->keyUp(event);
                             });
    m_connections << connect(
        &input, &Platform::GlobalInput::modifiersChanged, this,
        [shared](Platform::ModifierKeys held, std::uint64_t, Platform::ModifierKeys changed) {
            if (shared->modifiersChanged && applicationHasKeyboard())
                shared->modifiersChanged(held, changed);
        });
}

void ApplicationKeyMonitor::remove()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
}

} // namespace Tessaline
