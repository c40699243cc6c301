// The local calendars: the desktop's own where it keeps them, else Tessaline's
// folder of calendar files; what Tessaline may use over that store, the
// places where the user changes it, and the consent alerts.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Platform/Linux/DesktopPrivacyPanes.h"
#include "Platform/Linux/EdsCalendarStore.h"
#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include <QDir>
#include <QPointer>

namespace Tessaline {

using namespace DelegateSupport;

void CalendarAssembly::build(AppDelegate &app)
{
    const QPointer<AppDelegate> self(&app);
    // The desktop's own calendars where it keeps them, else Tessaline's
    // folder of calendar files.
    std::shared_ptr<Platform::ConsentingCalendarStore> calendarStore;
    QString calendarConsentText;
    if (app.m_services.desktopCalendarsAnswer && app.m_services.desktopCalendarsAnswer()) {
        calendarStore = std::make_shared<Platform::EdsCalendarStore>(app.defaults(), app.clock());
        calendarConsentText = AppDelegate::desktopCalendarsAccessInformativeText;
        app.m_localCalendarPlace = AppDelegate::desktopCalendarsPlace;
        qCInfo(lcAppDelegate) << "calendars: the desktop's (Evolution Data Server)";
    } else {
        const QString folder = Platform::IcsCalendarStore::defaultFolder();
        calendarStore = std::make_shared<Platform::IcsCalendarStore>(folder, app.defaults(), app.clock());
        calendarConsentText = AppDelegate::calendarAccessInformativeText(folder);
        app.m_localCalendarPlace = AppDelegate::calendarFolderPlace(folder);
        qCInfo(lcAppDelegate) << "calendars: the calendar folder";
    }
    calendarStore->askForAccess = [self = QPointer<AppDelegate>(&app), calendarConsentText] {
        return AppDelegate::askForCalendarAccess(self, calendarConsentText);
    };
    app.m_calendarStore = calendarStore;
    app.m_privacyAccess = std::make_unique<Platform::DesktopPrivacyAccess>(app.defaults(), calendarStore);
    app.m_privacyAccess->askConsent = [self = QPointer<AppDelegate>(&app)](Platform::PrivacyAccess::Kind kind) {
        return AppDelegate::askForPrivacyConsent(self, kind);
    };
    app.m_privacyPanes = std::make_unique<Platform::DesktopPrivacyPanes>(*app.m_privacyAccess);
    app.m_calendar = std::make_unique<CalendarService>(std::move(calendarStore), std::function<QTimeZone()>(), &app.clock());
}

QString AppDelegate::calendarFolderPlace(const QString &folder)
{
    QString shown = QDir::cleanPath(folder);
    const QString home = QDir::homePath();
    if (shown == home || shown.startsWith(home + QLatin1Char('/')))
        shown = QLatin1Char('~') + shown.mid(home.size());
    return shown;
}

QString AppDelegate::calendarAccessInformativeText(const QString &folder)
{
    return QStringLiteral("Tessaline reads your events and adds the ones you save to the calendar files in %1.")
        .arg(calendarFolderPlace(folder));
}

QCoro::Task<bool> AppDelegate::askForCalendarAccess(QPointer<AppDelegate> self, QString informativeText)
{
    // Tessaline's own consent stands where the system would ask: the user's
    // answer is remembered by the calendar store.
    if (!self || !self->m_services.runModalAlert)
        co_return false;
    const int choice = self->m_services.runModalAlert(
        {ModalAlert::Style::informational, calendarAccessMessage, informativeText,
         {calendarAccessAllow, calendarAccessDeny}});
    co_return choice == 0;
}

Platform::PrivacyAccess &AppDelegate::privacyAccess() const
{
    return *m_privacyAccess;
}

Platform::PrivacyPanes &AppDelegate::privacyPanes() const
{
    return *m_privacyPanes;
}

QCoro::Task<bool> AppDelegate::askForPrivacyConsent(QPointer<AppDelegate> self, Platform::PrivacyAccess::Kind kind)
{
    if (!self || !self->m_services.runModalAlert)
        co_return false;
    const QString message = kind == Platform::PrivacyAccess::Kind::speech ? speechAccessMessage : microphoneAccessMessage;
    const int choice = self->m_services.runModalAlert(
        {ModalAlert::Style::informational, message, QString(), {calendarAccessAllow, calendarAccessDeny}});
    co_return choice == 0;
}

} // namespace Tessaline
