#pragma once

#include <QString>

namespace Tessaline::Notebook {

// What a note file's HTML body says as plain text: every paragraph block
// (div, p, headings, list items…) on a line of its own, "<br>" a line break,
// other tags dropped, character references decoded; text between tags as
// it stands. One line break at the end goes.
[[nodiscard]] QString plainText(const QString &html);

// A note's name: the first line of its plain text.
[[nodiscard]] QString nameOf(const QString &plainText);

} // namespace Tessaline::Notebook
