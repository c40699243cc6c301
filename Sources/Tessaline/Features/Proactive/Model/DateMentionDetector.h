#pragma once

#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Core/TextPattern.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace Tessaline {

// A date or time written in a text: where it stands and the moment it names.
struct DateMention
{
    TextRange range;
    // Invalid when the words name no date that exists.
    QDateTime date;
    friend bool operator==(const DateMention &, const DateMention &) = default;
};

// Finds the dates a text mentions, relative to a moment.
class DateDetector
{
public:
    virtual ~DateDetector() = default;
    // The mentions, left to right, none overlapping.
    [[nodiscard]] virtual std::vector<DateMention> mentions(const QString &text, const QDateTime &now) const = 0;
};

// English dates and times in the user's calendar: weekday names, today,
// tonight and tomorrow, relative days and weeks, month-name dates with or
// without a year, numeric dates in the locale's order, ISO dates, 12- and
// 24-hour times, noon and midnight, and a date and a time next to each other
// as one mention. A mention without a time names 12:00 of its day. The rules
// are listed in this folder's README.md ("Date mentions in mail").
class DateMentionDetector final : public DateDetector
{
public:
    explicit DateMentionDetector(CalendarDates calendar = CalendarDates());

    [[nodiscard]] std::vector<DateMention> mentions(const QString &text, const QDateTime &now) const override;

private:
    CalendarDates m_calendar;
    bool m_monthFirst = false;
};

} // namespace Tessaline
