#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace Tessaline {

// The user's calendar as the card texts and the once-a-day rules see it: a
// locale (its language and its week rules) and a time zone. Short times come
// from the locale's short time format (with a plain space before AM/PM);
// dates from ICU skeletons; week numbers from ICU's calendar with the
// locale's first weekday and minimal days of the first week (never ISO
// weeks unless the locale has them).
class CalendarDates
{
public:
    CalendarDates(QLocale locale = QLocale(), QTimeZone zone = QTimeZone::systemTimeZone());

    [[nodiscard]] const QLocale &locale() const { return m_locale; }
    [[nodiscard]] const QTimeZone &zone() const { return m_zone; }

    // The instant as a local date-time of the zone.
    [[nodiscard]] QDateTime local(const QDateTime &instant) const;
    [[nodiscard]] int hour(const QDateTime &instant) const;
    // Midnight that starts the instant's day (the first existing time of it).
    [[nodiscard]] QDateTime startOfDay(const QDateTime &instant) const;
    // The same wall time `days` calendar days later (nothing when it cannot
    // be formed).
    [[nodiscard]] std::optional<QDateTime> addingDays(const QDateTime &instant, int days) const;
    [[nodiscard]] bool sameDay(const QDateTime &a, const QDateTime &b) const;
    // The instant's day at hh:mm:00, searching forward past a gap; nothing
    // when the day has no such time.
    [[nodiscard]] std::optional<QDateTime> atTime(const QDateTime &instant, int hour, int minute = 0) const;

    // "9:05 AM" in English (United States): the locale's short time.
    [[nodiscard]] QString shortTime(const QDateTime &instant) const;
    // The abbreviated weekday name ("Mon").
    [[nodiscard]] QString shortWeekday(const QDateTime &instant) const;
    // The date by an ICU skeleton ("EEEEMMMMd": "Monday, March 10").
    [[nodiscard]] QString skeleton(const QDateTime &instant, const QString &skeleton) const;
    // "Monday, March 10".
    [[nodiscard]] QString weekdayMonthDay(const QDateTime &instant) const;
    // The locale's default numeric date and short time ("3/10/25, 9:05 AM").
    [[nodiscard]] QString dateTime(const QDateTime &instant) const;

    // Year, month and day without leading zeros, joined by "-" ("2025-3-7").
    [[nodiscard]] QString dayKey(const QDateTime &instant) const;
    // The year of the week, "-W" and the week of the year by the locale's
    // week rules ("2025-W10").
    [[nodiscard]] QString weekKey(const QDateTime &instant) const;

    // The integer with the locale's digit grouping ("2,340").
    [[nodiscard]] QString grouped(qint64 value) const;

private:
    QLocale m_locale;
    QTimeZone m_zone;
};

} // namespace Tessaline
