#include "Tessaline/Conversation/NotchNotice.h"

namespace Tessaline {

OfflineCardState::OfflineCardState(QObject *parent) : QObject(parent) {}

void OfflineCardState::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    Q_EMIT onlineChanged();
    // Only changes after the card came on screen count.
    if (m_shown && !online)
        setSawOffline();
    else
        Q_EMIT stateChanged();
}

void OfflineCardState::shown()
{
    m_shown = true;
    if (!m_online)
        setSawOffline();
}

void OfflineCardState::setSawOffline()
{
    if (m_sawOffline)
        return;
    m_sawOffline = true;
    Q_EMIT stateChanged();
}

QString OfflineCardState::title() const
{
    return backOnline() ? QStringLiteral("Back online") : QStringLiteral("You're offline");
}

QString OfflineCardState::subtitle() const
{
    return backOnline() ? QStringLiteral("Go ahead, ask again.") : QStringLiteral("Looking for a connection\u2026");
}

} // namespace Tessaline
