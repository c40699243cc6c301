#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"

namespace Tessaline {

SystemHUDMonitor::SystemHUDMonitor(QObject *parent) : QObject(parent) {}

SystemHUDMonitor::~SystemHUDMonitor() = default;

void SystemHUDMonitor::setReading(const std::optional<Reading> &reading)
{
    if (m_reading == reading)
        return;
    m_reading = reading;
    Q_EMIT readingChanged();
}

} // namespace Tessaline
