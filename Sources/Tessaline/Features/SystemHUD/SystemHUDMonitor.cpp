#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"

namespace Tessaline {

SystemHUDMonitor::SystemHUDMonitor(QObject *parent) : QObject(parent) {}

SystemHUDMonitor::~SystemHUDMonitor() = default;

void SystemHUDMonitor::start()
{
    m_running = true;
}

void SystemHUDMonitor::stop()
{
    m_running = false;
    // Only a display that shows is taken away: the notch is not asked to
    // close for a display that was never there.
    if (!m_reading)
        return;
    setReading(std::nullopt);
    if (onRequestHide)
        onRequestHide();
}

void SystemHUDMonitor::setReading(const std::optional<Reading> &reading)
{
    if (m_reading == reading)
        return;
    m_reading = reading;
    Q_EMIT readingChanged();
}

} // namespace Tessaline
