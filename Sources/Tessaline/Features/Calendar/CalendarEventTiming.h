#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <expected>
#include <memory>
#include <optional>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

namespace Tessaline {

// The start and end of an event read from the texts a tool or a card gives,
// with the time zone they were read in. A value: always end > start.
struct CalendarEventTiming
{
    enum class ValidationError { start, end, order };
    // The sentence callers show unchanged.
    [[nodiscard]] static QString description(ValidationError error);

    // A strict date formatter for one pattern: the "en_US_POSIX" locale
    // (the user's default locale for nullptr), the Gregorian calendar, the
    // given zone, no leniency.
    class Formatter
    {
    public:
        Formatter(const QString &pattern, const QTimeZone &timeZone, const char *locale = "en_US_POSIX");
        ~Formatter();
        Formatter(Formatter &&) noexcept;
        Formatter &operator=(Formatter &&) noexcept;

        [[nodiscard]] QString format(const QDateTime &instant) const;
        // The instant the whole text names, or nothing. Fields the pattern
        // lacks come from `defaultDate` (the epoch when absent).
        [[nodiscard]] std::optional<QDateTime> parse(const QString &text,
                                                     const std::optional<QDateTime> &defaultDate = std::nullopt) const;

    private:
        std::unique_ptr<icu::SimpleDateFormat> m_format;
    };

    QDateTime start;
    QDateTime end;
    QTimeZone timeZone;

    // Reads the start (never a bare date), then the end: absent or blank is
    // the start plus an hour. The first failure wins.
    [[nodiscard]] static std::expected<CalendarEventTiming, ValidationError>
    make(const QString &start, const std::optional<QString> &end, const QTimeZone &timeZone);

    // An ISO 8601 internet date-time carrying its own zone, else one of the
    // local forms "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm",
    // "yyyy-MM-dd HH:mm" and, when allowed, "yyyy-MM-dd" in `timeZone`. A
    // local form counts only when formatting the date again gives back the
    // text exactly.
    [[nodiscard]] static std::optional<QDateTime> parse(const QString &text, const QTimeZone &timeZone,
                                                        bool allowDateOnly);
    [[nodiscard]] static Formatter formatter(const QString &pattern, const QTimeZone &timeZone);

    // The ISO 8601 internet date-time of an instant in a zone, without
    // fractional seconds: "2026-10-26T07:00:00+01:00", "Z" for a zero offset.
    [[nodiscard]] static QString internetDateTime(const QDateTime &instant, const QTimeZone &timeZone);

    // "Mon 26 Oct 2026, 06:00 – Mon 26 Oct 2026, 07:00 (Europe/London)".
    [[nodiscard]] QString reviewSummary() const;

    friend bool operator==(const CalendarEventTiming &a, const CalendarEventTiming &b)
    {
        return a.start == b.start && a.end == b.end && a.timeZone == b.timeZone;
    }
};

} // namespace Tessaline
