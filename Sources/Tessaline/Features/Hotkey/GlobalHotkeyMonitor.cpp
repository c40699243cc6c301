#include "Tessaline/Features/Hotkey/GlobalHotkeyMonitor.h"

#include "Platform/GlobalInput.h"

namespace Tessaline {

GlobalHotkeyMonitor::GlobalHotkeyMonitor(Platform::GlobalInput &input, QObject *parent)
    : QObject(parent), m_input(input)
{
}

GlobalHotkeyMonitor::~GlobalHotkeyMonitor() = default;

void GlobalHotkeyMonitor::start()
{
    if (m_running || !m_input.isAvailable())
        return;
    m_running = true;
}

void GlobalHotkeyMonitor::stop()
{
    m_running = false;
}

} // namespace Tessaline
