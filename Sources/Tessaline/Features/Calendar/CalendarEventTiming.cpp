#include "Tessaline/Features/Calendar/CalendarEventTiming.h"

#include "Tessaline/Core/IcuText.h"

#include <QRegularExpression>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <chrono>

namespace Tessaline {

namespace {

constexpr qint64 oneHourMs = 3600 * 1000;

QDateTime fromUDate(UDate date)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(date), QTimeZone::utc());
}

// "2026-10-26T06:00:00Z", "2026-10-26T07:00:00.250+02:00": a full date, "T",
// a full time with optional fraction, and "Z" or an offset with a colon.
std::optional<QDateTime> readInternetDateTime(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (match.capturedView(8).isEmpty()) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (match.capturedView(9) == QLatin1String("-") ? -1 : 1);
    }
    int milliseconds = 0;
    if (const QStringView fraction = match.capturedView(7); !fraction.isEmpty())
        milliseconds = fraction.left(3).toString().leftJustified(3, QLatin1Char('0')).toInt();
    QDateTime instant(date, time.addMSecs(milliseconds), QTimeZone(offsetSeconds));
    if (!instant.isValid())
        return std::nullopt;
    return instant.toUTC();
}

} // namespace

QString CalendarEventTiming::description(ValidationError error)
{
    switch (error) {
    case ValidationError::start:
        return QStringLiteral("Couldn't read the event start time. Use a date and time such as 2026-10-26T06:00:00.");
    case ValidationError::end:
        return QStringLiteral("Couldn't read the event end time. Use a date and time such as 2026-10-26T07:00:00.");
    case ValidationError::order:
        return QStringLiteral("The event end must be after its start.");
    }
    return {};
}

CalendarEventTiming::Formatter::Formatter(const QString &pattern, const QTimeZone &timeZone, const char *locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale = locale ? icu::Locale(locale) : icu::Locale::getDefault();
    m_format = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), icuLocale, status);
    if (U_FAILURE(status)) {
        m_format.reset();
        return;
    }
    auto *calendar = new icu::GregorianCalendar(icuLocale, status);
    calendar->adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(timeZone.id()))));
    m_format->adoptCalendar(calendar);
    m_format->setLenient(false);
}

CalendarEventTiming::Formatter::~Formatter() = default;
CalendarEventTiming::Formatter::Formatter(Formatter &&) noexcept = default;
CalendarEventTiming::Formatter &CalendarEventTiming::Formatter::operator=(Formatter &&) noexcept = default;

QString CalendarEventTiming::Formatter::format(const QDateTime &instant) const
{
    if (!m_format || !instant.isValid())
        return {};
    icu::UnicodeString out;
    m_format->format(UDate(instant.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

std::optional<QDateTime> CalendarEventTiming::Formatter::parse(const QString &text,
                                                               const std::optional<QDateTime> &defaultDate) const
{
    if (!m_format)
        return std::nullopt;
    std::unique_ptr<icu::Calendar> calendar(m_format->getCalendar()->clone());
    UErrorCode status = U_ZERO_ERROR;
    calendar->clear();
    if (defaultDate) {
        calendar->setTime(UDate(defaultDate->toMSecsSinceEpoch()), status);
        if (U_FAILURE(status))
            return std::nullopt;
    }
    const icu::UnicodeString source = toIcu(text);
    icu::ParsePosition position(0);
    m_format->parse(source, *calendar, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length())
        return std::nullopt;
    const UDate date = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(date);
}

std::expected<CalendarEventTiming, CalendarEventTiming::ValidationError>
CalendarEventTiming::make(const QString &start, const std::optional<QString> &end, const QTimeZone &timeZone)
{
    const std::optional<QDateTime> startDate = parse(start, timeZone, false);
    if (!startDate)
        return std::unexpected(ValidationError::start);
    QDateTime endDate;
    if (!end || end->trimmed().isEmpty()) {
        endDate = startDate->addMSecs(oneHourMs);
    } else {
        const std::optional<QDateTime> read = parse(*end, timeZone, false);
        if (!read)
            return std::unexpected(ValidationError::end);
        endDate = *read;
    }
    if (endDate <= *startDate)
        return std::unexpected(ValidationError::order);
    return CalendarEventTiming{*startDate, endDate, timeZone};
}

std::optional<QDateTime> CalendarEventTiming::parse(const QString &text, const QTimeZone &timeZone, bool allowDateOnly)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Years of four digits, where the instant is read, in UTC (as calendar
    // files keep it) and in the zone it is shown in: "yyyy" alone would also
    // read (and give back) "20026-10-25".
    const auto fourDigitYears = [&timeZone](const QDateTime &instant) {
        const int utcYear = instant.toUTC().date().year();
        const int localYear = instant.toTimeZone(timeZone).date().year();
        return utcYear >= 1 && utcYear <= 9999 && localYear >= 1 && localYear <= 9999;
    };
    if (auto instant = readInternetDateTime(trimmed))
        return fourDigitYears(*instant) ? instant : std::nullopt;
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (trimmed.size() < 5 || !std::all_of(trimmed.begin(), trimmed.begin() + 4, isDigit) || trimmed.at(4) != QLatin1Char('-'))
        return std::nullopt;
    QStringList patterns{QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"), QStringLiteral("yyyy-MM-dd'T'HH:mm"),
                         QStringLiteral("yyyy-MM-dd HH:mm")};
    if (allowDateOnly)
        patterns << QStringLiteral("yyyy-MM-dd");
    for (const QString &pattern : patterns) {
        const Formatter reader = formatter(pattern, timeZone);
        const std::optional<QDateTime> instant = reader.parse(trimmed);
        if (instant && reader.format(*instant) == trimmed)
            return fourDigitYears(*instant) ? instant : std::nullopt;
    }
    return std::nullopt;
}

CalendarEventTiming::Formatter CalendarEventTiming::formatter(const QString &pattern, const QTimeZone &timeZone)
{
    return Formatter(pattern, timeZone);
}

QString CalendarEventTiming::internetDateTime(const QDateTime &instant, const QTimeZone &timeZone)
{
    const QDateTime local = instant.toTimeZone(timeZone);
    const int offset = local.offsetFromUtc();
    // An offset of whole minutes, as the form writes it; the local mean
    // times of old dates have seconds too, and are written in UTC instead,
    // so that the text still names the instant.
    if (offset % 60 != 0)
        return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QLatin1Char('Z');
    QString text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (offset == 0)
        return text + QLatin1Char('Z');
    const int minutes = std::abs(offset) / 60;
    return text + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString CalendarEventTiming::reviewSummary() const
{
    const Formatter summary = formatter(QStringLiteral("EEE d MMM yyyy, HH:mm"), timeZone);
    return summary.format(start) + QStringLiteral(" \u2013 ") + summary.format(end) + QStringLiteral(" (")
        + QString::fromUtf8(timeZone.id()) + QLatin1Char(')');
}

} // namespace Tessaline
