#pragma once

#include "Platform/CalendarStore.h"

#include <QFileInfo>
#include <QString>

#include <functional>

namespace Tessaline {
class Clock;
class Preferences;
} // namespace Tessaline

namespace Tessaline::Platform {

// The calendars as a folder of iCalendar files, one calendar per ".ics" file
// (its "X-WR-CALNAME" is the title, else the file's base name), read and
// written through libical. A file that does not parse as one VCALENDAR is
// not a calendar: it is left as it is and never written. A calendar is
// writable when its file is. New events go to the first writable calendar
// in file-name order.
//
// Access is Tessaline's own consent, remembered under
// "Tessaline.calendarAccessGranted" (absent: not decided yet).
class IcsCalendarStore final : public CalendarStore
{
public:
    static inline const QString accessGrantedKey = QStringLiteral("Tessaline.calendarAccessGranted");

    // "Tessaline/Calendars" in the XDG data folder.
    [[nodiscard]] static QString defaultFolder();

    IcsCalendarStore(QString folder, Preferences &defaults, Clock &clock);

    // Asks the user while access is undecided; without it an undecided
    // access stays undecided and counts as not granted.
    std::function<QCoro::Task<bool>()> askForAccess;

    [[nodiscard]] const QString &folder() const { return m_folder; }

    [[nodiscard]] AuthorizationStatus authorizationStatus() const override;
    [[nodiscard]] QCoro::Task<bool> requestFullAccess() override;
    // Asks the user whatever was answered before; the answer replaces the
    // stored one. Without `askForAccess` the stored answer stands.
    QCoro::Task<bool> askAgain();
    [[nodiscard]] QList<Calendar> calendars() const override;
    [[nodiscard]] std::optional<Calendar> defaultCalendarForNewEvents() const override;
    [[nodiscard]] std::expected<void, QString> save(const NewEvent &event, const QString &calendarIdentifier) override;

private:
    // The calendar a file holds; nothing when it does not parse.
    [[nodiscard]] static std::optional<Calendar> calendarOf(const QFileInfo &info);
    [[nodiscard]] QFileInfoList calendarFiles() const;

    QString m_folder;
    Preferences &m_defaults;
    Clock &m_clock;
};

} // namespace Tessaline::Platform
