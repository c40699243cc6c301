#include "Tessaline/Settings/SettingsShortcutInput.h"

namespace Tessaline {

void SettingsShortcutState::begin(const QString &key)
{
    if (key != dictationKey && key != assistantKey)
        return;
    if (recordingKey == key)
        recordingKey.reset();
    else
        recordingKey = key;
}

std::optional<std::pair<QString, HotkeyTrigger>> SettingsShortcutState::update(ModifierFlags flags,
                                                                               Platform::ModifierKeys changed)
{
    held = HotkeyTriggers::heldTriggers(flags);
    if (!recordingKey)
        return std::nullopt;
    const std::optional<HotkeyTrigger> trigger = HotkeyTriggers::singleTrigger(flags);
    if (!trigger)
        return std::nullopt;
    // Only the trigger key itself going down alone records it.
    if (changed != HotkeyTriggers::modifierKey(*trigger))
        return std::nullopt;
    const QString key = *recordingKey;
    recordingKey.reset();
    return std::pair(key, *trigger);
}

SettingsShortcutInput::SettingsShortcutInput(Platform::GlobalInput &input, QObject *parent)
    : QObject(parent), m_input(input)
{
}

SettingsShortcutInput::~SettingsShortcutInput() = default;

void SettingsShortcutInput::start()
{
    if (m_monitor.isInstalled())
        return;
    m_monitor.install(m_input, {
        .keyDown = [this](const Platform::KeyEvent &event) { keyDown(event); },
        .keyUp = {},
        .modifiersChanged = [this](Platform::ModifierKeys held, Platform::ModifierKeys key) {
            modifiersChanged(held, key);
        },
    });
}

void SettingsShortcutInput::stop()
{
    m_monitor.remove();
    reset();
}

void SettingsShortcutInput::begin(const QString &key)
{
    m_state.begin(key);
    changed();
}

void SettingsShortcutInput::cancel()
{
    m_state.recordingKey.reset();
    changed();
}

void SettingsShortcutInput::reset()
{
    m_state.held.clear();
    m_state.recordingKey.reset();
    changed();
}

void SettingsShortcutInput::changed()
{
    if (onChange)
        onChange(m_state);
}

void SettingsShortcutInput::keyDown(const Platform::KeyEvent &event)
{
    if (active() && event.key == Qt::Key_Escape)
        cancel();
}

void SettingsShortcutInput::modifiersChanged(Platform::ModifierKeys held, Platform::ModifierKeys key)
{
    if (!active())
        return;
    if (const auto captured = m_state.update(HotkeyTriggers::flags(held), key); captured && onCapture)
        onCapture(captured->first, captured->second);
    changed();
}

} // namespace Tessaline
