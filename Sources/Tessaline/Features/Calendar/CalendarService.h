#pragma once

#include "Platform/CalendarStore.h"
#include "Tessaline/Features/Calendar/CalendarEventTiming.h"

#include <QString>
#include <QTimeZone>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

// A failure of a calendar operation: the sentence callers hand on unchanged.
struct ServiceFailure
{
    QString message;
    friend bool operator==(const ServiceFailure &, const ServiceFailure &) = default;
};

// The application's one way to the user's calendars: the assistant's
// calendar tools and the conversation's draft card read and write events
// through it. Every operation asks the store afresh; nothing is cached.
// Writes answer with one sentence for the user and never fail towards the
// caller.
class CalendarService
{
public:
    // `currentTimeZone` is the user's zone for reading and showing times
    // (the system's when absent).
    explicit CalendarService(std::shared_ptr<Platform::CalendarStore> store,
                             std::function<QTimeZone()> currentTimeZone = {});

    [[nodiscard]] Platform::CalendarStore &store() const { return *m_store; }
    [[nodiscard]] QTimeZone currentTimeZone() const { return m_currentTimeZone(); }

    // Full access is granted now; never asks.
    [[nodiscard]] bool hasFullAccess() const;
    // Full access is granted; asks while undecided.
    [[nodiscard]] QCoro::Task<bool> requestAccess();

    // The title of the calendar new events go to; nothing without full
    // access (never asks) or without such a calendar.
    [[nodiscard]] std::optional<QString> defaultCalendarName() const;

    // A new event from the texts, read in the current time zone, in the
    // calendar named (ignoring case) or the default one. "Created "<title>"
    // on Mon 26 Oct, 06:00." or the sentence of the first failure.
    [[nodiscard]] QCoro::Task<QString> createEvent(QString title, QString startString,
                                                   std::optional<QString> endString, std::optional<QString> notes,
                                                   std::optional<QString> calendar);

private:
    std::shared_ptr<Platform::CalendarStore> m_store;
    std::function<QTimeZone()> m_currentTimeZone;
};

} // namespace Tessaline
