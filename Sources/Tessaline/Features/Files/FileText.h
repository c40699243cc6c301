#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace Tessaline::FileText {

// What the file search reads of a character: a user-perceived character
// (a base with the marks that extend it) takes the properties of its first
// code point.
struct Character
{
    QStringView text;
    bool isLetter = false;
    bool isNumber = false;
    bool isUppercase = false;
    bool isLowercase = false;
};

// The characters of a text, in order.
[[nodiscard]] std::vector<Character> characters(QStringView text);
// How many characters the text has.
[[nodiscard]] qsizetype length(QStringView text);

// The pieces between characters that are neither letters nor numbers
// ("Q3-report_final" gives Q3, report, final), empty pieces dropped.
[[nodiscard]] QStringList words(QStringView text);

// Spaces and line breaks off both ends.
[[nodiscard]] QString trimmed(const QString &text);

} // namespace Tessaline::FileText
