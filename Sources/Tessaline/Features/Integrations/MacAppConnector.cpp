#include "Tessaline/Features/Integrations/MacAppConnector.h"

#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Features/Notes/AppleNotesService.h"

namespace Tessaline {

namespace MacApps {

const QList<MacApp> &all()
{
    static const QList<MacApp> apps{MacApp::applecalendar, MacApp::applenotes};
    return apps;
}

QString rawValue(MacApp app)
{
    return app == MacApp::applecalendar ? QStringLiteral("applecalendar") : QStringLiteral("applenotes");
}

QString title(MacApp app)
{
    return app == MacApp::applecalendar ? QStringLiteral("Local Calendar") : QStringLiteral("Local Notes");
}

std::optional<MacApp> fromRawValue(const QString &text)
{
    for (MacApp app : all())
        if (rawValue(app) == text)
            return app;
    return std::nullopt;
}

} // namespace MacApps

namespace MacAppConnector {

namespace {

QCoro::Task<std::optional<QString>> connectNotes(Services services)
{
    const auto checked = co_await services.notes.checkAccess();
    if (!checked) {
        if (checked.error().kind == AppleNotesFailure::Kind::notAllowed && services.openPrivacyPane)
            services.openPrivacyPane(QStringLiteral("Privacy_Automation"));
        co_return checked.error().message;
    }
    services.defaults.setBool(AppleNotesPreference::enabledKey, true);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> connectCalendar(Services services)
{
    // On first, whatever the access turns out to be.
    services.defaults.setBool(AppleCalendarPreference::enabledKey, true);
    using Status = Platform::CalendarStore::AuthorizationStatus;
    const Status status = services.calendar.store().authorizationStatus();
    if (status == Status::notDetermined) {
        if (!co_await services.calendar.requestAccess())
            co_return QStringLiteral("Calendar access wasn't allowed.");
    } else if (status != Status::fullAccess) {
        if (services.openPrivacyPane)
            services.openPrivacyPane(QStringLiteral("Privacy_Calendars"));
        co_return QStringLiteral("Allow Tessaline in Tessaline's Settings → Privacy → Calendars.");
    }
    if (services.chooseAppleCalendar)
        co_await services.chooseAppleCalendar();
    co_return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<QString>> connect(MacApp app, Services services)
{
    if (app == MacApp::applenotes)
        co_return co_await connectNotes(services);
    co_return co_await connectCalendar(services);
}

} // namespace MacAppConnector

} // namespace Tessaline
