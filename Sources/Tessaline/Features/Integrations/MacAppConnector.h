#pragma once

#include "Tessaline/Core/Coroutines.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Tessaline {

class AppleNotesService;
class CalendarService;
class Preferences;

// The computer's own apps that connect without the backend: the local
// calendar and the local notes. Their ids stay "applecalendar" and
// "applenotes"; they are shown as "Local Calendar" and "Local Notes".
enum class MacApp { applecalendar, applenotes };

namespace MacApps {
[[nodiscard]] const QList<MacApp> &all();
[[nodiscard]] QString rawValue(MacApp app);
[[nodiscard]] QString title(MacApp app);
[[nodiscard]] std::optional<MacApp> fromRawValue(const QString &text);
} // namespace MacApps

// Connects one of the computer's apps: gets the access it needs and turns
// its feature on in the preferences; the local calendar also becomes the
// calendar source in place of a Google Calendar connection. Main thread.
namespace MacAppConnector {

struct Services
{
    Preferences &defaults;
    // The local calendars, whose store's consent is the calendar access.
    CalendarService &calendar;
    // The local notes, whose check is the notes access.
    AppleNotesService &notes;
    // Turns a Google Calendar connection off and stores the calendar
    // switch on (the managed integrations' chooseAppleCalendar); empty when
    // no store is at hand.
    std::function<QCoro::Task<void>()> chooseAppleCalendar;
    // Opens the place of one privacy anchor ("Privacy_Calendars").
    std::function<void(const QString &anchor)> openPrivacyPane;
};

// Nothing when the app is connected, otherwise the sentence for the user.
[[nodiscard]] QCoro::Task<std::optional<QString>> connect(MacApp app, Services services);

} // namespace MacAppConnector

} // namespace Tessaline
