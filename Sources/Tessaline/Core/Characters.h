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

} // namespace Tessaline::Characters
