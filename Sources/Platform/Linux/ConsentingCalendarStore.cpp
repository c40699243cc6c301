#include "Platform/Linux/ConsentingCalendarStore.h"

#include "Tessaline/Core/Preferences.h"

namespace Tessaline::Platform {

CalendarStore::AuthorizationStatus ConsentingCalendarStore::authorizationStatus() const
{
    const QJsonValue stored = m_defaults.value(accessGrantedKey);
    if (!stored.isBool())
        return AuthorizationStatus::notDetermined;
    return stored.toBool() ? AuthorizationStatus::fullAccess : AuthorizationStatus::denied;
}

QCoro::Task<bool> ConsentingCalendarStore::requestFullAccess()
{
    const AuthorizationStatus status = authorizationStatus();
    if (status != AuthorizationStatus::notDetermined)
        co_return status == AuthorizationStatus::fullAccess;
    if (!askForAccess)
        co_return false;
    const bool granted = co_await askForAccess();
    m_defaults.setBool(accessGrantedKey, granted);
    co_return granted;
}

QCoro::Task<bool> ConsentingCalendarStore::askAgain()
{
    if (!askForAccess)
        co_return authorizationStatus() == AuthorizationStatus::fullAccess;
    const bool granted = co_await askForAccess();
    m_defaults.setBool(accessGrantedKey, granted);
    co_return granted;
}

} // namespace Tessaline::Platform
