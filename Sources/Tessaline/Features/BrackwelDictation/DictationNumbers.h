#pragma once

#include <QString>
#include <QStringList>

namespace Tessaline {

class TextPattern;

// The numbers of a dictated text in the house style. Spoken numbers of ten
// and more, decimals, and spoken numbers before a unit or after a label
// become digits ("twenty five" → "25", "two point five" → "2.5", "five
// percent" → "5 percent", "five million" → "5 million"); other spoken
// numbers under ten stay words, and a lone digit under ten becomes its word
// unless what stands around it asks for a digit (an operator, a label such
// as "page", a clock hour, a list marker, a name such as "Plan 9"). Clock
// times and years take their written forms ("at five thirty" → "at 5:30",
// "twenty twenty four" → "2024"), am/pm is written "AM"/"PM". The words
// around a number stay as spoken, digits get no group separators, and code,
// inline code and web addresses are left alone.
//
// Pure functions over UTF-16 text; the word tables and patterns are built
// once, on first use, from any thread.
class DictationNumbers
{
public:
    DictationNumbers() = delete;

    // The text with its numbers rewritten. With `everyNumber` every spoken
    // number becomes digits and the style rules (small numbers, names,
    // labels, years, times, compact millions) are skipped; code, web
    // addresses and the am/pm clock apply either way.
    [[nodiscard]] static QString format(const QString &text, bool everyNumber = false);

    // The written quantities of a text in text order, as canonical digits
    // ("twice, 1,000 or 2.5" → "2", "1000", "2.5"), without the quantity "1".
    [[nodiscard]] static QStringList quantities(const QString &text);

    // Whether the text's first word is a number ("Twenty-one", "7th",
    // "five apples"; not "hundred", "the five" or "").
    [[nodiscard]] static bool isNumber(const QString &text);

    // Whether the lower-case word is one of the number words "zero" to
    // "nineteen" or "twenty", "thirty" … "ninety".
    [[nodiscard]] static bool isNumberWord(const QString &word);

    // A stretch of number words and digit groups: what format() rewrites.
    [[nodiscard]] static const TextPattern &runPattern();
};

} // namespace Tessaline
