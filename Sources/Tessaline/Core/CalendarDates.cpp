#include "Tessaline/Core/CalendarDates.h"

#include "Tessaline/Core/IcuText.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace Tessaline {

namespace {

icu::Locale icuLocale(const QLocale &locale)
{
    return icu::Locale(locale.name().toUtf8().constData());
}

std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone &zone)
{
    const QByteArray id = zone.isValid() ? zone.id() : QByteArrayLiteral("UTC");
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
}

// Narrow no-break and other spaces a locale's data may hold become plain
// spaces: card texts use one kind of space.
QString plainSpaces(QString text)
{
    text.replace(QChar(0x202F), QLatin1Char(' '));
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    return text;
}

} // namespace

CalendarDates::CalendarDates(QLocale locale, QTimeZone zone) : m_locale(std::move(locale)), m_zone(std::move(zone))
{
    if (!m_zone.isValid())
        m_zone = QTimeZone::utc();
}

QDateTime CalendarDates::local(const QDateTime &instant) const
{
    return instant.toTimeZone(m_zone);
}

int CalendarDates::hour(const QDateTime &instant) const
{
    return local(instant).time().hour();
}

QDateTime CalendarDates::startOfDay(const QDateTime &instant) const
{
    return local(instant).date().startOfDay(m_zone);
}

std::optional<QDateTime> CalendarDates::addingDays(const QDateTime &instant, int days) const
{
    const QDateTime moved = local(instant).addDays(days);
    if (!moved.isValid())
        return std::nullopt;
    return moved;
}

bool CalendarDates::sameDay(const QDateTime &a, const QDateTime &b) const
{
    return local(a).date() == local(b).date();
}

std::optional<QDateTime> CalendarDates::atTime(const QDateTime &instant, int hour, int minute) const
{
    const QDate day = local(instant).date();
    QDateTime at(day, QTime(hour, minute), m_zone);
    if (!at.isValid())
        return std::nullopt;
    // Qt moves a time in a gap forward; a time that left the day is none.
    if (at.toTimeZone(m_zone).date() != day)
        return std::nullopt;
    return at;
}

QString CalendarDates::shortTime(const QDateTime &instant) const
{
    return plainSpaces(m_locale.toString(local(instant).time(), QLocale::ShortFormat));
}

QString CalendarDates::shortWeekday(const QDateTime &instant) const
{
    return m_locale.dayName(local(instant).date().dayOfWeek(), QLocale::ShortFormat);
}

QString CalendarDates::skeleton(const QDateTime &instant, const QString &skeleton) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale(m_locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    format.adoptTimeZone(icuZone(m_zone).release());
    icu::UnicodeString out;
    format.format(UDate(instant.toMSecsSinceEpoch()), out);
    return plainSpaces(fromIcu(out));
}

QString CalendarDates::weekdayMonthDay(const QDateTime &instant) const
{
    return skeleton(instant, QStringLiteral("EEEEMMMMd"));
}

QString CalendarDates::dateTime(const QDateTime &instant) const
{
    const QDateTime at = local(instant);
    return plainSpaces(m_locale.toString(at.date(), QLocale::ShortFormat) + QStringLiteral(", ")
                       + m_locale.toString(at.time(), QLocale::ShortFormat));
}

QString CalendarDates::dayKey(const QDateTime &instant) const
{
    const QDate day = local(instant).date();
    return QString::number(day.year()) + QLatin1Char('-') + QString::number(day.month()) + QLatin1Char('-')
           + QString::number(day.day());
}

QString CalendarDates::weekKey(const QDateTime &instant) const
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icuZone(m_zone).release(), icuLocale(m_locale), status));
    if (U_FAILURE(status))
        return QStringLiteral("0-W0");
    calendar->setTime(UDate(instant.toMSecsSinceEpoch()), status);
    const int year = calendar->get(UCAL_YEAR_WOY, status);
    const int week = calendar->get(UCAL_WEEK_OF_YEAR, status);
    if (U_FAILURE(status))
        return QStringLiteral("0-W0");
    return QStringLiteral("%1-W%2").arg(year).arg(week);
}

QString CalendarDates::grouped(qint64 value) const
{
    QLocale locale = m_locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return plainSpaces(locale.toString(value));
}

} // namespace Tessaline
