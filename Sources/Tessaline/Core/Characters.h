#pragma once

#include <QString>

#include <limits>

// Counting and cutting text by user-perceived characters (extended grapheme
// clusters, through ICU): "é" written as e and a combining accent, a flag or
// a family emoji are one character each.
namespace Tessaline::Characters {

inline constexpr qsizetype unlimited = std::numeric_limits<qsizetype>::max();

[[nodiscard]] qsizetype count(const QString &text);
// The number of Unicode scalars (code points) of the text.
[[nodiscard]] qsizetype scalarCount(const QString &text);
// The longest run of whole characters from the start of the text that holds
// at most `characters` characters and at most `scalars` Unicode scalars; a
// shorter text is returned whole.
[[nodiscard]] QString prefix(const QString &text, qsizetype characters, qsizetype scalars = unlimited);

// Line feed, vertical tab, form feed, carriage return, next line, and the
// line and paragraph separators: what ends a line of text.
[[nodiscard]] bool isLineBreak(QChar character);
// The text with each line break as one space, so that it reads whole on one
// line; its length and every other character stay as they are.
[[nodiscard]] QString lineBreaksAsSpaces(const QString &text);
// The text's lines on one line: its non-empty lines joined by one space
// ("a\n\nb\n" is "a b").
[[nodiscard]] QString joinedLines(const QString &text);

} // namespace Tessaline::Characters
