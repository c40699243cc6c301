#include "Tessaline/Conversation/Widgets/WidgetNumber.h"

#include "Tessaline/Core/IcuText.h"

#include <QLocale>
#include <QStringList>

#include <unicode/numberformatter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace Tessaline {

namespace {

// printf's fixed form of `value` with `decimals` digits (exact ties to even,
// as the C formatter rounds), its decimal point always ".", whatever
// LC_NUMERIC the process runs under.
QString printfFixed(double value, int decimals)
{
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (length <= 0)
        return {};
    std::string text(std::size_t(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.resize(std::size_t(length));
    QString result = QString::fromLatin1(text);
    for (QChar &c : result)
        if (!c.isDigit() && c != QLatin1Char('-'))
            c = QLatin1Char('.');
    return result;
}

bool isWhole(double value)
{
    return std::isfinite(value) && value == std::trunc(value);
}

// One formatter per locale and digit count, per thread (a formatter is not
// to be shared between threads while it formats).
const icu::number::LocalizedNumberFormatter *formatter(const QString &locale, int decimals)
{
    thread_local std::map<std::pair<QString, int>, std::unique_ptr<icu::number::LocalizedNumberFormatter>> made;
    auto &slot = made[{locale, decimals}];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale icuLocale = icu::Locale::forLanguageTag(locale.toLatin1().constData(), status);
        slot = std::make_unique<icu::number::LocalizedNumberFormatter>(
            icu::number::NumberFormatter::withLocale(U_SUCCESS(status) ? icuLocale : icu::Locale::getRoot())
                .precision(icu::number::Precision::minMaxFraction(0, decimals))
                .roundingMode(UNUM_ROUND_HALFEVEN)
                .grouping(UNUM_GROUPING_AUTO));
    }
    return slot.get();
}

} // namespace

bool WidgetNumber::isPrefixUnit(const QString &unit)
{
    static const QStringList units{QStringLiteral("$"),  QStringLiteral("£"),  QStringLiteral("€"),
                                   QStringLiteral("¥"),  QStringLiteral("₹"),  QStringLiteral("₩"),
                                   QStringLiteral("R$"), QStringLiteral("C$"), QStringLiteral("A$")};
    return units.contains(unit);
}

double WidgetNumber::countedAmount(double value)
{
    return std::isfinite(value) ? value : 0;
}

double WidgetNumber::plottedAmount(double value)
{
    constexpr double limit = std::numeric_limits<double>::max() / 4;
    return std::clamp(countedAmount(value), -limit, limit);
}

QString WidgetNumber::grouped(double value, int decimals)
{
    if (!std::isfinite(value))
        return notANumber;
    decimals = std::clamp(decimals, 0, 15);
    // A negative zero reads as zero.
    value += 0.0;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        formatter(QLocale().bcp47Name(), decimals)->formatDouble(value, status).toString(status);
    if (U_FAILURE(status) || text.isEmpty())
        return printfFixed(value, decimals);
    return fromIcu(text);
}

QString WidgetNumber::format(double value, const QString &unit, bool compact)
{
    if (!std::isfinite(value))
        return notANumber;
    const double magnitude = std::abs(value);
    QString number;
    if (compact && magnitude >= 10000) {
        number = printfFixed(value / 1000, 0) + QLatin1Char('k');
    } else {
        const int decimals = magnitude >= 100 || isWhole(value) ? 0 : magnitude >= 10 ? 1 : 2;
        number = grouped(value, decimals);
    }
    if (unit.isEmpty())
        return number;
    if (isPrefixUnit(unit)) {
        if (number.startsWith(QLatin1Char('-')))
            return QLatin1Char('-') + unit + number.mid(1);
        return unit + number;
    }
    return number + unit;
}

QString WidgetNumber::axisTick(double value, const QString &unit)
{
    if (!std::isfinite(value))
        return notANumber;
    const double remainder = std::fmod(value, 100.0);
    if (std::abs(value) >= 1000 && remainder == 0) {
        const double thousands = value / 1000;
        const QString tick = printfFixed(thousands, isWhole(thousands) ? 0 : 1) + QLatin1Char('k');
        return isPrefixUnit(unit) ? unit + tick : tick + unit;
    }
    return format(value, unit, false);
}

QString WidgetNumber::percent(double fraction)
{
    const double hundredfold = std::round(fraction * 100);
    // Beyond what a 64-bit integer holds (or not a number at all) there is
    // no whole percentage to show.
    if (!std::isfinite(hundredfold) || std::abs(hundredfold) >= 9.2e18)
        return notANumber;
    return QString::number(qint64(hundredfold)) + QLatin1Char('%');
}

} // namespace Tessaline
