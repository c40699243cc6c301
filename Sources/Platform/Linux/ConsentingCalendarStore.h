#pragma once

#include "Platform/CalendarStore.h"

#include <QString>

#include <functional>

namespace Tessaline {
class Preferences;
} // namespace Tessaline

namespace Tessaline::Platform {

// A calendar store of the Linux desktop, where no system asks the user
// whether Tessaline may use the calendars: access is Tessaline's own
// consent, remembered under "Tessaline.calendarAccessGranted" (absent: not
// decided yet), whichever store holds the calendars.
class ConsentingCalendarStore : public CalendarStore
{
public:
    static inline const QString accessGrantedKey = QStringLiteral("Tessaline.calendarAccessGranted");

    explicit ConsentingCalendarStore(Preferences &defaults) : m_defaults(defaults) {}

    // Asks the user while access is undecided; without it an undecided
    // access stays undecided and counts as not granted.
    std::function<QCoro::Task<bool>()> askForAccess;

    [[nodiscard]] AuthorizationStatus authorizationStatus() const override;
    [[nodiscard]] QCoro::Task<bool> requestFullAccess() override;
    // Asks the user whatever was answered before; the answer replaces the
    // stored one. Without `askForAccess` the stored answer stands.
    QCoro::Task<bool> askAgain();

private:
    Preferences &m_defaults;
};

} // namespace Tessaline::Platform
