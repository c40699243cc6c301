#include "Tessaline/Features/Selection/SelectionWatcher.h"

#include "Platform/DesktopWindows.h"
#include "Platform/GlobalInput.h"
#include "Tessaline/Core/Logging.h"

#include <QGuiApplication>
#include <QLineF>
#include <QStyleHints>

TESSALINE_LOGGING_CATEGORY(lcSelectionWatcher, "SelectionWatcher")

namespace Tessaline {

namespace {

int doubleClickInterval()
{
    if (const QStyleHints *hints = QGuiApplication::styleHints())
        return hints->mouseDoubleClickInterval();
    return 400;
}

} // namespace

SelectionWatcher::SelectionWatcher(Services services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
}

SelectionWatcher::~SelectionWatcher()
{
    m_readWork.cancel();
}

void SelectionWatcher::start()
{
    if (m_started)
        return;
    if (m_services.isTrusted && !m_services.isTrusted())
        return;
    m_started = true;
    Platform::GlobalInput &input = m_services.input;
    m_connections << connect(&input, &Platform::GlobalInput::buttonPressed, this, &SelectionWatcher::buttonPressed)
                  << connect(&input, &Platform::GlobalInput::buttonReleased, this, &SelectionWatcher::buttonReleased)
                  << connect(&input, &Platform::GlobalInput::keyReleased, this, &SelectionWatcher::keyReleased)
                  << connect(&m_services.windows, &Platform::DesktopWindows::activeSpaceChanged, this,
                             &SelectionWatcher::frontChanged);
    const std::optional<Platform::DesktopApplication> front = m_services.windows.frontmostApplication();
    m_frontPid = front ? front->pid : 0;
    qCDebug(lcSelectionWatcher) << "watching selections";
}

void SelectionWatcher::stop()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_started)
        qCDebug(lcSelectionWatcher) << "stopped watching selections";
    m_started = false;
    m_mouseDownAt.reset();
    m_lastPressTime.reset();
    m_clickCount = 0;
    m_readWork.cancel();
    publish(std::nullopt, false);
}

void SelectionWatcher::buttonPressed(const Platform::ButtonEvent &event)
{
    if (event.button != Platform::MouseButton::left)
        return;
    const bool again = m_lastPressTime && event.time >= *m_lastPressTime
                       && event.time - *m_lastPressTime <= std::uint64_t(doubleClickInterval())
                       && QLineF(m_lastPressAt, event.position).length() <= multiClickDistance;
    m_clickCount = again ? m_clickCount + 1 : 1;
    m_lastPressTime = event.time;
    m_lastPressAt = event.position;
    m_mouseDownAt = event.currentPosition;
}

void SelectionWatcher::buttonReleased(const Platform::ButtonEvent &event)
{
    if (event.button != Platform::MouseButton::left)
        return;
    const Platform::ModifierKeys held = m_services.input.heldModifiers();
    const bool shift = held.testAnyFlags(Platform::ModifierKey::leftShift | Platform::ModifierKey::rightShift);
    bool deliberate = m_clickCount > 1 || shift;
    if (m_mouseDownAt) {
        if (QLineF(*m_mouseDownAt, event.currentPosition).length() > dragDistance)
            deliberate = true;
        m_mouseDownAt.reset();
    }
    scheduleRead(releaseDelay, true, deliberate);
}

void SelectionWatcher::keyReleased(const Platform::KeyEvent &event)
{
    using Platform::ModifierKey;
    const bool shift = event.modifiers.testAnyFlags(ModifierKey::leftShift | ModifierKey::rightShift);
    // Ctrl+A selects everything on this desktop.
    const bool control = event.modifiers.testAnyFlags(ModifierKey::leftControl | ModifierKey::rightControl);
    const bool selectAll = control && event.key == Qt::Key_A;
    scheduleRead(keyDelay, true, shift || selectAll);
}

void SelectionWatcher::frontChanged()
{
    const std::optional<Platform::DesktopApplication> front = m_services.windows.frontmostApplication();
    const qint64 pid = front ? front->pid : 0;
    if (pid == m_frontPid)
        return;
    m_frontPid = pid;
    if (pid == m_services.ownPid)
        return;
    m_activatedAt = m_services.clock.continuousNow();
    publish(std::nullopt, false);
    scheduleRead(activationDelay, false, false);
}

void SelectionWatcher::scheduleRead(Duration delay, bool offer, bool deliberate)
{
    m_readWork.cancel();
    m_readWork = m_services.clock.schedule(delay, this, [this, offer, deliberate] { read(offer, deliberate); });
}

void SelectionWatcher::read(bool offer, bool deliberate)
{
    if (!isEnabled()) {
        publish(std::nullopt, false);
        return;
    }
    const bool offerable =
        offer && (!m_activatedAt || m_services.clock.continuousNow() - *m_activatedAt >= activationQuiet);
    Reading reading = m_services.read ? m_services.read() : Reading{};
    switch (reading.kind) {
    case Reading::Kind::unreadable:
        return;
    case Reading::Kind::nothingSelected:
        publish(std::nullopt, false);
        return;
    case Reading::Kind::selected:
        break;
    }
    if (!reading.selection)
        return;
    SelectedText selection = std::move(*reading.selection);
    selection.id = QUuid::createUuid();
    selection.summary.reset();
    if (m_current && m_currentPid == reading.pid && m_current->text == selection.text
        && m_current->isEditable == selection.isEditable && !(offerable && deliberate))
        return;
    m_currentPid = reading.pid;
    publish(selection, offerable);
}

void SelectionWatcher::publish(const std::optional<SelectedText> &selection, bool offer)
{
    if (!m_current && !selection)
        return;
    if (m_current && selection && m_current->id == selection->id)
        return;
    m_current = selection;
    if (!selection)
        m_currentPid = 0;
    else
        qCDebug(lcSelectionWatcher) << "selection of" << selection->text.size() << "characters, offer" << offer;
    if (onChange)
        onChange(selection, offer);
}

} // namespace Tessaline
