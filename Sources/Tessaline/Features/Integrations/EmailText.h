#pragma once

#include <QString>

namespace Tessaline {

// A decoded mail body, HTML or plain, as clean plain text for the assistant
// and for reply drafting. Pure; any thread.
namespace EmailText {

// HTML (judged by its first 2,000 characters) loses its scripts, styles,
// head, title, comments and tags, with line breaks where blocks end, and
// has its entities decoded; every text is then tidied: CRLF to LF, zero-
// width characters and soft hyphens gone, runs of blanks one space, lines
// trimmed, runs of blank lines one, the ends trimmed.
[[nodiscard]] QString plain(const QString &body);

// The steps of plain(), for tests.
[[nodiscard]] bool looksLikeHTML(const QString &text);
[[nodiscard]] QString decodeEntities(const QString &text);
[[nodiscard]] QString tidy(const QString &text);

} // namespace EmailText

} // namespace Tessaline
