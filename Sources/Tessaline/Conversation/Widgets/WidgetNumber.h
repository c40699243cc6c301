#pragma once

#include <QString>

namespace Tessaline {

// The texts chart widgets show for numbers: headline values and bar labels,
// axis ticks and percentages, so that one value reads the same in every
// widget. Numbers are grouped and separated as the user's locale does
// (QLocale(), through ICU's number formatter); units are written exactly as
// given, before the number for the currency signs of prefixUnit(), after it
// otherwise. A number that is not finite (an amount that overflowed) reads
// "–". Pure; any thread.
namespace WidgetNumber {

// The text of a value that is not finite.
inline const QString notANumber = QStringLiteral("\u2013");

// Whether `unit` is written in front of the number: "$", "£", "€", "¥", "₹",
// "₩", "R$", "C$", "A$", compared exactly.
[[nodiscard]] bool isPrefixUnit(const QString &unit);

// The display text of a value: with `compact` and a magnitude of at least
// 10,000, thousands as "12k"; otherwise grouped, with no decimals from 100
// or for whole numbers, one below 100, two below 10.
[[nodiscard]] QString format(double value, const QString &unit, bool compact);
// The text of an axis tick: multiples of 100 from 1000 on as "2.5k", else
// format() without compact.
[[nodiscard]] QString axisTick(double value, const QString &unit);
// A fraction as a whole percentage, halves away from zero ("13%" for 0.125).
[[nodiscard]] QString percent(double fraction);
// An amount as the charts count it in sums, scales and geometry: a value
// that is not finite counts as 0.
[[nodiscard]] double countedAmount(double value);
// An amount as scales and geometry place it: counted, and held within a
// quarter of the largest double, so that headroom and spans stay finite.
[[nodiscard]] double plottedAmount(double value);

// `value` grouped in the user's locale with 0 to `decimals` fraction digits,
// halves to even.
[[nodiscard]] QString grouped(double value, int decimals);

} // namespace WidgetNumber

} // namespace Tessaline
