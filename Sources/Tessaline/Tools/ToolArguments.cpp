// The argument readers, the number texts and the result-list date of the
// tool registry.
#include "Tessaline/Tools/ToolRegistry.h"

#include "Tessaline/Core/IcuText.h"
#include "Tessaline/Tools/ToolHandling.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <QUrl>
#include <QVariant>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>

namespace Tessaline {

namespace {

// 2^63, exactly representable: integer parts from -2^63 up to (not
// including) 2^63 fit a 64-bit integer.
constexpr double int64Limit = 9223372036854775808.0;

QJsonValue field(const QByteArray &arguments, const QString &key)
{
    return ToolRegistry::argumentObject(arguments).value(key);
}

// Whether the JSON parser kept the number as an exact 64-bit integer.
bool isStoredInteger(const QJsonValue &value)
{
    return value.toVariant().typeId() == QMetaType::LongLong;
}

QString fromChars(const char *begin, const char *end)
{
    return QString::fromLatin1(begin, qsizetype(end - begin));
}

// Shortest round-trip text; fixed notation between 10^-4 and 10^16, the
// exponent form beyond; `keepPoint` adds ".0" to a fixed whole number.
QString shortestText(double value, bool keepPoint)
{
    std::array<char, 64> buffer{};
    char *const begin = buffer.data();
    char *const end = begin + buffer.size();
    if (!std::isfinite(value)) {
        const auto written = std::to_chars(begin, end, value);
        return fromChars(begin, written.ptr);
    }
    const double magnitude = std::fabs(value);
    const bool fixed = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    const auto written =
        std::to_chars(begin, end, value, fixed ? std::chars_format::fixed : std::chars_format::scientific);
    if (written.ec != std::errc())
        return QString::number(value);
    QString text = fromChars(begin, written.ptr);
    if (fixed && keepPoint && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

icu::Locale icuLocale(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale made = icu::Locale::forLanguageTag(locale.bcp47Name().toLatin1().constData(), status);
    return U_SUCCESS(status) ? made : icu::Locale::getRoot();
}

} // namespace

QJsonObject ToolRegistry::argumentObject(const QByteArray &arguments)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(arguments, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

std::optional<QString> ToolRegistry::stringField(const QByteArray &arguments, const QString &key)
{
    const QJsonValue value = field(arguments, key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<double> ToolRegistry::doubleField(const QByteArray &arguments, const QString &key)
{
    const QJsonValue value = field(arguments, key);
    if (value.isDouble())
        return value.toDouble();
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (value.isString())
        return numericText(value.toString());
    return std::nullopt;
}

std::optional<qint64> ToolRegistry::intField(const QByteArray &arguments, const QString &key)
{
    const QJsonValue value = field(arguments, key);
    if (!value.isString())
        return integerPart(value);
    // An optional sign and ASCII digits, the whole string.
    const QString text = value.toString();
    qsizetype start = 0;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')))
        start = 1;
    if (start == text.size())
        return std::nullopt;
    std::string digits;
    if (text.front() == QLatin1Char('-'))
        digits += '-';
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        digits += char(c.unicode());
    }
    qint64 parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return parsed;
}

QStringList ToolRegistry::stringsField(const QByteArray &arguments, const QString &key)
{
    const QJsonValue value = field(arguments, key);
    if (!value.isArray())
        return {};
    QStringList texts;
    for (const QJsonValue element : value.toArray()) {
        if (element.isString())
            texts << element.toString();
        else if (element.isDouble())
            texts << plainNumber(element);
        else if (element.isBool())
            texts << (element.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        else if (element.isArray())
            texts << QString::fromUtf8(QJsonDocument(element.toArray()).toJson(QJsonDocument::Compact));
        else if (element.isObject())
            texts << QString::fromUtf8(QJsonDocument(element.toObject()).toJson(QJsonDocument::Compact));
        else
            texts << QStringLiteral("null");
    }
    return texts;
}

QList<double> ToolRegistry::doublesField(const QByteArray &arguments, const QString &key)
{
    const QJsonValue value = field(arguments, key);
    if (!value.isArray())
        return {};
    QList<double> numbers;
    for (const QJsonValue element : value.toArray()) {
        if (element.isDouble())
            numbers << element.toDouble();
        else if (element.isBool())
            numbers << (element.toBool() ? 1.0 : 0.0);
        else if (element.isString()) {
            if (const auto number = numericText(element.toString()))
                numbers << *number;
        }
    }
    return numbers;
}

std::optional<double> ToolRegistry::numericText(const QString &text)
{
    std::string kept;
    for (const char32_t c : text.toUcs4()) {
        if (c == U'.' || c == U'-' || (c >= U'0' && c <= U'9')) {
            kept += char(c);
        } else if (QChar::isNumber(c)) {
            // Kept by the rule, but no C-locale number holds it.
            return std::nullopt;
        }
    }
    if (kept.empty())
        return std::nullopt;
    double number = 0;
    const char *const end = kept.data() + kept.size();
    const auto [stop, error] = std::from_chars(kept.data(), end, number, std::chars_format::fixed);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

std::optional<qint64> ToolRegistry::integerPart(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (!value.isDouble())
        return std::nullopt;
    if (isStoredInteger(value))
        return value.toInteger();
    const double whole = std::trunc(value.toDouble());
    if (!std::isfinite(whole) || whole >= int64Limit || whole < -int64Limit)
        return std::nullopt;
    return qint64(whole);
}

QString ToolRegistry::plainNumber(const QJsonValue &number)
{
    if (isStoredInteger(number))
        return QString::number(number.toInteger());
    return shortestText(number.toDouble(), false);
}

std::optional<QString> ToolRegistry::webURL(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = ToolHandling::trimmedSpacesAndTabs(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return trimmed;
}

QString ToolRegistry::obsidianDate(const QDateTime &date, const QDateTime &now, const QLocale &locale,
                                   const QTimeZone &timeZone)
{
    const icu::Locale where = icuLocale(locale);
    const std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(timeZone.id()))));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(*zone, where, status));
    if (U_FAILURE(status))
        return {};
    // The era, year and day of the year of a moment in the locale's calendar.
    const auto day = [&calendar](const QDateTime &moment) {
        UErrorCode error = U_ZERO_ERROR;
        calendar->setTime(UDate(moment.toMSecsSinceEpoch()), error);
        return std::array<int32_t, 3>{calendar->get(UCAL_ERA, error), calendar->get(UCAL_EXTENDED_YEAR, error),
                                      calendar->get(UCAL_DAY_OF_YEAR, error)};
    };
    const auto then = day(date);
    const auto today = day(now);
    const bool sameYear = then[0] == today[0] && then[1] == today[1];
    const QString pattern = sameYear && then[2] == today[2] ? QStringLiteral("h:mm a")
                            : sameYear                      ? QStringLiteral("d MMM")
                                                            : QStringLiteral("d MMM yyyy");
    icu::SimpleDateFormat format(toIcu(pattern), where, status);
    if (U_FAILURE(status))
        return {};
    format.setTimeZone(*zone);
    icu::UnicodeString out;
    format.format(UDate(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString ToolRegistry::numberText(double value)
{
    return shortestText(value, true);
}

QString ToolRegistry::roundedText(double value)
{
    const double rounded = std::round(value);
    if (std::isfinite(rounded) && rounded < int64Limit && rounded >= -int64Limit)
        return QString::number(qint64(rounded));
    return shortestText(rounded, false);
}

} // namespace Tessaline
