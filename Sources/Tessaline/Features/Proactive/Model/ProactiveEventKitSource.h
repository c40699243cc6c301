#pragma once

#include "Platform/CalendarStore.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace Tessaline {

// The local calendar as proactive events, read from the platform's
// calendar store for a caller on the main thread (at once from a store that
// reads its own files; a store that asks another process answers later).
// The source must outlive the reading. The current user is a
// participant whose address is one of the user's own addresses (the
// signed-in e-mail, the Google account labels) the source was given.
class ProactiveEventKitSource
{
public:
    ProactiveEventKitSource(const Platform::CalendarStore &store, QStringList ownAddresses,
                            QTimeZone localZone = QTimeZone::systemTimeZone());

    // Nothing without full access, when `googleAccounts` is given but none
    // of its addresses is a calendar's title or within a calendar's account
    // title, or when no calendar but subscribed and birthday ones exists;
    // else the window's events of the other calendars, one copy of each
    // meeting.
    [[nodiscard]] QCoro::Task<std::optional<QList<ProactiveEvent>>>
    events(QDateTime from, QDateTime to, std::optional<QStringList> googleAccounts) const;

    // One occurrence as an event; nothing for a cancelled or declined one,
    // or one without an end.
    [[nodiscard]] static std::optional<ProactiveEvent> map(const Platform::CalendarStore::Event &event,
                                                          const QStringList &ownAddresses);

private:
    const Platform::CalendarStore &m_store;
    QStringList m_ownAddresses;
    QTimeZone m_localZone;
};

} // namespace Tessaline
