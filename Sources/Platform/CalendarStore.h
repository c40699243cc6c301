#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <optional>

namespace Tessaline::Platform {

// The user's event calendars as the system keeps them, and whether Tessaline
// may use them. The access calls belong to the main thread; the calendar list
// and the save touch only the store's own files (and the wall time) and may
// run on a worker thread.
class CalendarStore
{
public:
    enum class AuthorizationStatus { notDetermined, restricted, denied, fullAccess, writeOnly };

    struct Calendar
    {
        // Stable within the store (on Linux the calendar's file name).
        QString identifier;
        QString title;
        bool allowsContentModifications = false;
        friend bool operator==(const Calendar &, const Calendar &) = default;
    };

    struct NewEvent
    {
        QString title;
        QDateTime start;
        QDateTime end;
        std::optional<QString> notes;
    };

    virtual ~CalendarStore() = default;

    [[nodiscard]] virtual AuthorizationStatus authorizationStatus() const = 0;
    // Asks the user for full access while undecided; the answer (false on
    // any failure) is remembered.
    [[nodiscard]] virtual QCoro::Task<bool> requestFullAccess() = 0;
    // The event calendars, in the store's order.
    [[nodiscard]] virtual QList<Calendar> calendars() const = 0;
    [[nodiscard]] virtual std::optional<Calendar> defaultCalendarForNewEvents() const = 0;
    // Saves one new event into the calendar and commits at once; the
    // failure is the store's reason.
    [[nodiscard]] virtual std::expected<void, QString> save(const NewEvent &event, const QString &calendarIdentifier) = 0;
};

} // namespace Tessaline::Platform
