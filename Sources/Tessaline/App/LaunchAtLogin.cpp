#include "Tessaline/App/LaunchAtLogin.h"

#include <cstdio>

namespace Tessaline {

LaunchAtLogin::LaunchAtLogin(Platform::LoginItems &items, LineWriter writeLine)
    : m_items(items), m_writeLine(std::move(writeLine))
{
    if (!m_writeLine)
        m_writeLine = [](const QString &line) {
            std::fputs(qPrintable(line + u'\n'), stdout);
            std::fflush(stdout);
        };
}

void LaunchAtLogin::setEnabled(bool enabled)
{
    const bool isEnabled = m_items.status() == Platform::LoginItemStatus::enabled;
    std::expected<void, Platform::LoginItemError> result;
    if (enabled && !isEnabled)
        result = m_items.registerApplication();
    else if (!enabled && isEnabled)
        result = m_items.unregisterApplication();
    if (!result)
        m_writeLine(QStringLiteral("LaunchAtLogin: ") + result.error().description);
}

} // namespace Tessaline
